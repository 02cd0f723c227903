/*
 * Builds the kernel's settings once per process, on the first Get: the folders, the debug switch,
 * the UAC and protected-mode flags, and then the server and product values. Those values come from
 * the configuration file, which is first created with the defaults when missing. When the working
 * folder or the file can't be used, the reason is kept in `problem` and logged, and every value
 * falls back to its default. The PCID is decided last, in one locked step on the file.
 */
#include "kernel/kernel_config.h"

#include <system_error>

#include "kernel/host_queries.h"
#include "kernel/kernel_log.h"
#include "platform/folders.h"
#include "platform/guid_create.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace velmor {

namespace {

constexpr char16_t kDebugKey[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient";
constexpr char16_t kIdentityKey[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Orlen";
// Room for a registered library path, as a 260-character buffer holds it.
constexpr size_t kRegisteredPathBytes = 520;
// The PCID holds 63 characters: 31 bytes as hexadecimal pairs.
constexpr size_t kPcidMaxRegistryBytes = (kConfigPcidChars - 1) / 2;

}  // namespace

// The constructor fills its targets by index, so this order must match the order of its pointer
// array entry for entry.
const std::vector<ConfigKey>& ConfigKeys() {
  static const std::vector<ConfigKey> keys = {
      {u"server", u"url", kDefaultServerUrl, kConfigPathChars},
      {u"server", u"upload", u"/api/uploadDevice.php", kConfigPathChars},
      {u"server", u"getlist", u"/api/getDeviceList.php", kConfigPathChars},
      {u"server", u"uploaddriver", u"/api/upload.api.php", kConfigPathChars},
      {u"server", u"downloaddriver", u"/api/downloadDriver.php", kConfigPathChars},
      {u"server", u"querydriver", u"/api/getDeviceDriver.php", kConfigPathChars},
      {u"product", u"userid", u"0", kConfigProductChars},
      {u"product", u"code", u"71403c9e25186", kConfigProductChars},
      {u"product", u"pcid", u"", kConfigPcidChars},
  };
  return keys;
}

std::filesystem::path FindProgramFolder() {
  // The registered control's default value is a library path; its parent folder is used. Without
  // one, or with an empty parent, the executable's folder is used.
  if (auto registered = platform::RegQueryString(kControlClassKey, u"", kRegisteredPathBytes)) {
    auto folder = platform::PathFromUtf16(*registered).parent_path();
    if (!folder.empty()) return folder;
  }
  return platform::ExecutableFolder();
}

std::filesystem::path FindWorkingFolder(const std::filesystem::path& programFolder, std::u16string& problem) {
  problem.clear();
  auto documents = platform::LookUpCommonDocumentsFolder();
  if (!documents.folder) {
    // A documents folder that is missing without a reported problem isn't an error: the program
    // folder is used instead.
    if (documents.problem.empty()) return programFolder;
    problem = u"the shared documents folder can't be used: " + platform::Utf8ToUtf16(documents.problem);
    return {};
  }
  auto folder = *documents.folder / "vantroclient";
  if (!platform::CreateFolder(folder)) {
    problem = u"the working folder " + platform::PathToUtf16(folder) + u" can't be created";
    return {};
  }
  return folder;
}

bool ReadDebugSwitch() {
  auto value = platform::RegQueryString(kDebugKey, u"debug", 260);
  return value && platform::EqualsNoCase(*value, u"1");
}

std::optional<std::u16string> PcidFromRegistry() {
  auto value = platform::RegQueryValue(kIdentityKey, u"ComputerID");
  // An empty value names no computer: a fresh identity is better than none.
  if (!value || value->bytes.empty()) return std::nullopt;
  // Each byte becomes two lowercase hex digits, so the bytes A3 05 give "a305". At most 31 bytes
  // are used, giving 62 characters.
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string pcid;
  size_t count = value->bytes.size() < kPcidMaxRegistryBytes ? value->bytes.size() : kPcidMaxRegistryBytes;
  for (size_t i = 0; i < count; ++i) {
    pcid += kHex[value->bytes[i] >> 4];
    pcid += kHex[value->bytes[i] & 0xF];
  }
  return pcid;
}

std::u16string NewPcid() {
  auto guid = platform::CreateGuid();
  // A failed GUID creation gives an empty PCID.
  if (!guid) return {};
  const auto& g = *guid;
  // The GUID is written as uppercase hex groups of 8-4-4-4-12 digits.
  return platform::FormatWide(u"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                              g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                              g.Data4[7]);
}

const CKernelConfig& CKernelConfig::Get() {
  // A function-local static, built on first use; concurrent first calls wait for that one
  // construction.
  static const CKernelConfig config;
  return config;
}

CKernelConfig::CKernelConfig() {
  programFolder = FindProgramFolder();
  workingFolder = FindWorkingFolder(programFolder, problem);
  debug = ReadDebugSwitch() ? 1 : 0;
  uacEnabled = ReadUacFlag();
  protectedMode = ReadProtectedModeFlag();

  std::u16string* targets[] = {&serverUrl,          &uploadPath,      &listPath, &driverUploadPath,
                               &driverDownloadPath, &driverQueryPath, &userId,   &productCode,
                               &pcid};
  auto useDefaults = [&] {
    size_t i = 0;
    for (const auto& k : ConfigKeys())
      *targets[i++] = std::u16string(k.defaultValue).substr(0, k.widthChars - 1);
  };
  auto fail = [&](std::u16string why) {
    problem = std::move(why);
    KernelLog().Write(u"%s", problem);
    useDefaults();
  };
  // A working-folder problem found above skips the file completely and uses only the defaults.
  if (!problem.empty()) {
    fail(problem);
    return;
  }

  const auto file = ConfigFilePath();
  const std::u16string fileName = platform::PathToUtf16(file);
  std::vector<platform::ProfileEntry> defaults;
  for (const auto& k : ConfigKeys()) defaults.push_back({k.section, k.key, k.defaultValue});
  // Existing values in the file stay; only missing keys are written.
  if (!platform::WriteProfileIfMissing(file, defaults)) {
    fail(u"the configuration " + fileName + u" can't be created");
    return;
  }

  size_t i = 0;
  for (const auto& k : ConfigKeys())
    *targets[i++] = platform::GetProfileString(file, k.section, k.key, k.defaultValue, k.widthChars);

  // A configured PCID (cut to its width like every key) is final. Otherwise
  // the registry's identity, else a fresh one, is decided and kept in the
  // file in one step under the file's lock: of several first starts at once
  // all get the one identity stored first.
  auto decided = platform::GetOrSetProfileString(file, u"product", u"pcid", kConfigPcidChars, [] {
    std::u16string made;
    if (auto fromRegistry = PcidFromRegistry()) {
      made = *fromRegistry;
      KernelLog().Write(u"从注册表获得PCID %s", made);
    } else {
      made = NewPcid();
      KernelLog().Write(u"生成PCID %s", made);
    }
    return made;
  });
  // An identity that can't be kept would be a new one at every start.
  if (!decided) {
    fail(u"the configuration " + fileName + u" can't be written: the computer identifier can't be kept");
    return;
  }
  pcid = *decided;
}

}  // namespace velmor
