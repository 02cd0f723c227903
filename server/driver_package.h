// One driver package of the repository, as its operator-editable metadata
// file ("driver.xml" in the package's folder) describes it, and the rules that
// decide which devices and systems it serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver_server {

inline constexpr char kPackageMetadataFile[] = "driver.xml";
inline constexpr char kDefaultArchiveName[] = "driver.zip";

struct SystemVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

struct DriverPackage {
  std::string folder;  // the folder's name below packages/: the package's stable name
  int64_t id = 0;      // database id: the driver id clients ask for and download by
  std::string version;
  std::string date;  // YYYY-MM-DD
  std::string provider;
  std::string manufacturer;
  int64_t size = 0;                    // bytes: the archive's size when the server holds it, else the metadata's
  int32_t category = 0;                // 0: the category of the device's setup class
  std::vector<SystemVersion> systems;  // empty: every system
  std::vector<std::string> hardwareIds;
  std::string archive = kDefaultArchiveName;  // file name inside the package folder
  bool held = false;                          // the server has the archive at `archivePath`
  std::filesystem::path archivePath;          // the file downloads answer
  std::filesystem::path filesFolder;          // source files to pack when the folder has no archive
};

// Reads a metadata document. Nothing (and `error` says why) when it is not
// XML, lacks the version, a valid date or any hardware ID, or names an
// archive outside its folder.
std::optional<DriverPackage> ParsePackageMetadata(std::string_view xml, std::string& error);

// A package ID matches a device's ID when they are equal ignoring case, or when
// it is a less specific form of it: the device's ID continues after it with
// "&" (PCI\VEN_8086&DEV_24C5 serves PCI\VEN_8086&DEV_24C5&SUBSYS_80F31043&REV_02).
bool HardwareIdMatches(std::string_view packageId, std::string_view deviceId);
bool PackageMatchesDevice(const DriverPackage& package, std::string_view hardwareId, std::string_view compatibleId);

// The packed version number a client sends (major in the low byte, minor in
// the next); nothing when the text is not a decimal number.
std::optional<SystemVersion> UnpackSystemVersion(std::string_view text);
bool SupportsSystem(const DriverPackage& package, const SystemVersion& system);

// Dates compare as YYYY-MM-DD text; a plain check that the text is one.
bool IsIsoDate(std::string_view text);

}  // namespace driver_server
