// Shared pieces of the server tests: the sample machine's device list as the
// client uploads it, form fields with their verify codes, a private copy of
// the sample repository, and readers for the answer documents.
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "server/driver_service.h"

namespace server_testing {

inline constexpr char kProductCode[] = "71403c9e25186";
inline constexpr char kXpSystem[] = "170393861";     // 5.1 build 2600, packed
inline constexpr char kVistaSystem[] = "393216006";  // 6.0 build 6000, packed

struct SampleDevice {
  std::string key;
  std::string description;
  std::string hardwareId;
  std::string className;
};

// The sample machine's devices as the client files them (hidden, non-Plug-and-
// Play, unclassed and ID-less devices left out; a repeated key once), and its
// device list document: one Item per device, then the computer's.
struct SampleMachine {
  std::vector<SampleDevice> devices;
  std::string computerKey;
  std::string document;
  const SampleDevice& ByHardwareId(const std::string& hardwareId) const;
};
const SampleMachine& XpDesktop();

std::string Md5Hex(const std::string& text);

// Form fields of requests 2, 3 and 8 with correct verify codes.
driver_server::FormFields UploadForm(const std::string& pcid, const std::string& document,
                                     const std::string& hostName = "XP-DESKTOP");
driver_server::FormFields DeviceListForm(const std::string& pcid, const std::string& system = kXpSystem);
driver_server::FormFields QueryForm(const std::string& key, const std::string& system = kXpSystem);

std::filesystem::path SampleRepository();

// A temporary folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // A copy of the sample repository inside the folder.
  std::filesystem::path CopySampleRepository() const;
  void Write(const std::filesystem::path& relative, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// An answer document and its root; `ok` is false when the text is not XML.
struct Answer {
  pugi::xml_document document;
  pugi::xml_node root;
  bool ok = false;
  int ErrorCode() const;  // -1 when missing, as the client counts it
};
void ParseAnswer(const std::string& text, Answer& answer);

// The device item of an answer with this key, or an empty node.
pugi::xml_node DeviceItem(const Answer& answer, const std::string& key);
// Version names of a device item, in answer order.
std::vector<std::string> VersionNames(pugi::xml_node deviceItem);

// The repository's package read from `folder`, or null.
inline const driver_server::DriverPackage* FindPackage(const driver_server::Repository& repository,
                                                       const std::string& folder) {
  for (const driver_server::DriverPackage& package : repository.packages)
    if (package.folder == folder) return &package;
  return nullptr;
}

}  // namespace server_testing
