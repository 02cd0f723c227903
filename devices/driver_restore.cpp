#include "devices/driver_restore.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/cabinet_reader.h"
#include "platform/driver_package_install.h"
#include "platform/folders.h"
#include "platform/live_device_source.h"
#include "platform/log_file.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace tessal {
namespace {

// Flags the install engine's packages are installed with: replace whatever
// driver the devices have, and accept packages that are not signed.
constexpr uint32_t kInstallFlags = platform::kDriverPackageForce | platform::kDriverPackageLegacyMode;

// Appends one line "event: error: text" for each installer event to the log
// file in the Windows folder; a log that can't be opened loses the line.
void AppendInstallerLine(platform::DifxLog event, uint32_t error, const char16_t* text, void*) {
  auto windows = platform::WindowsFolder();
  if (!windows) return;
  std::string line(64, '\0');
  // "%#x" writes 0 as "0" and anything else with "0x", as the log has it.
  int prefix = std::snprintf(line.data(), line.size(), "%u: %#" PRIx32 ": ", static_cast<unsigned>(event), error);
  line.resize(prefix > 0 ? static_cast<size_t>(prefix) : 0);
  line += platform::Utf16ToAnsi(text ? std::u16string_view(text) : std::u16string_view());
  line += '\n';
  platform::AppendToFile(*windows / platform::PathFromUtf16(kInstallerLogName), line);
}

// The first "*.inf" (in any case) in the order the folder lists its files.
std::optional<std::filesystem::path> FirstInf(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::u16string name = platform::PathToUtf16(it->path().filename());
    if (name.size() > 4 && platform::EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".inf") &&
        it->is_regular_file(ec))
      return it->path();
  }
  return std::nullopt;
}

uint32_t UnpackAndInstall(const std::filesystem::path& folder, const char16_t* archivePath, int* needReboot) {
  auto archive = platform::CallerPath(archivePath ? std::u16string_view(archivePath) : std::u16string_view());
  if (!archive || !platform::IsCabinet(*archive) || !platform::ExtractCabinet(*archive, folder))
    return kRestoreNotUnpacked;
  auto inf = FirstInf(folder);
  if (!inf) return kRestoreNoInf;
  platform::SetDifxLogCallback(AppendInstallerLine, nullptr);
  return platform::DriverPackageInstall(platform::ToWindowsPath(*inf), kInstallFlags, nullptr, needReboot);
}

}  // namespace

uint32_t RestoreDriver(_DRV_DEVICE*, const char16_t* archivePath, int* needReboot) {
  // Nothing is unpacked for a device database that can't take the package.
  if (platform::SelectedDeviceSource() == platform::DeviceSourceKind::Live) {
    if (needReboot) *needReboot = 0;
    AppendInstallerLine(platform::DifxLog::Error, platform::kErrorAccessDenied, platform::kLiveSourceReadOnlyMessage,
                        nullptr);
    return platform::kErrorAccessDenied;
  }
  auto folder = platform::CreateUniqueTemporaryFolder("voklem");
  if (!folder) return kRestoreNoFolder;
  uint32_t result = UnpackAndInstall(*folder, archivePath, needReboot);
  std::error_code ec;
  std::filesystem::remove_all(*folder, ec);
  return result;
}

}  // namespace tessal
