// The kernel's process-wide settings: the program and working folders, the
// server paths and product keys of "vantroconf.ini", the computer's PCID, the
// debug switch and the UAC and protected-mode flags. Fixed once read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

// Field widths in UTF-16 characters, terminator included: a longer value is
// cut to width - 1 characters.
inline constexpr size_t kConfigPathChars = 260;
inline constexpr size_t kConfigPcidChars = 64;
inline constexpr size_t kConfigProductChars = 100;

// The identity of the scriptable control; its registered library's folder is
// the program folder.
inline constexpr char16_t kControlClassKey[] =
    u"HKEY_CLASSES_ROOT\\CLSID\\{301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B}\\InprocServer32";
inline constexpr char16_t kConfigFileName[] = u"vantroconf.ini";
// The project's reference driver server listens here without configuration.
inline constexpr char16_t kDefaultServerUrl[] = u"http://127.0.0.1:8731";

// One key of the configuration file with its default, in file order.
struct ConfigKey {
  const char16_t* section;
  const char16_t* key;
  const char16_t* defaultValue;
  size_t widthChars;
};
const std::vector<ConfigKey>& ConfigKeys();

class CKernelConfig {
 public:
  // The process's settings, read at the first call.
  static const CKernelConfig& Get();

  // Reads everything from the current machine: folders, the configuration
  // file (written with defaults when missing), the PCID, the debug switch,
  // the UAC and protected-mode flags (kernel/host_queries.h).
  // When the working folder or the configuration can't be used, `problem`
  // says why and the settings are the defaults, with no working folder and
  // no PCID: the kernel then doesn't start.
  CKernelConfig();

  std::filesystem::path programFolder;
  std::filesystem::path workingFolder;
  std::u16string serverUrl;
  std::u16string uploadPath;
  std::u16string listPath;
  std::u16string driverUploadPath;
  std::u16string driverDownloadPath;
  std::u16string driverQueryPath;
  std::u16string pcid;
  std::u16string userId;
  std::u16string productCode;
  int protectedMode = 0;
  int uacEnabled = 0;
  int debug = 0;
  // Why the kernel can't work with these settings, in words for a person;
  // empty when it can.
  std::u16string problem;

  std::filesystem::path ConfigFilePath() const { return workingFolder / "vantroconf.ini"; }
};

// The pieces, for the tests and for other kernel code.
std::filesystem::path FindProgramFolder();
// The shared documents folder's "vantroclient", created when missing; the
// program folder when the machine has no shared documents folder at all.
// Empty, with `problem` set, when either folder can't be made or used: the
// kernel never falls back to the program folder, which all machines share.
std::filesystem::path FindWorkingFolder(const std::filesystem::path& programFolder, std::u16string& problem);
bool ReadDebugSwitch();
// The PCID as the machine's registry value "ComputerID" gives it: its bytes as
// lower-case hexadecimal pairs, only the first 31 bytes when it is longer.
// Nothing when the value is missing or empty.
std::optional<std::u16string> PcidFromRegistry();
// A fresh GUID written "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; empty when none can be made.
std::u16string NewPcid();

}  // namespace velmor
