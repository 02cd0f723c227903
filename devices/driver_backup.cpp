#include "devices/driver_backup.h"

#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "devices/package_query.h"
#include "platform/cabinet_writer.h"
#include "platform/debug_output.h"
#include "platform/file_attributes.h"
#include "platform/live_device_source.h"
#include "platform/inf_file.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace tessal {
namespace {

// One file of the archive: where it comes from and, when it is not stored
// under its own file name, the name it is stored under.
struct ArchiveEntry {
  const char16_t* source;
  const char16_t* name;
};

// The longest path or name, in the code page, that the archive's strings hold.
constexpr size_t kMaxAnsiPath = 260;

std::u16string_view TextOf(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

bool EndsWithInf(std::u16string_view path) {
  return path.size() >= 4 && platform::EqualsNoCase(path.substr(path.size() - 4), u".inf");
}

// The catalog's name as the INF's [Version] "CatalogFile" names it.
std::optional<std::u16string> InfCatalogName(const std::filesystem::path& inf) {
  auto file = platform::InfFile::Open(inf);
  if (!file) return std::nullopt;
  auto name = file->Value(u"Version", u"CatalogFile");
  if (!name || name->empty() || name->size() > kMaxAnsiPath) return std::nullopt;
  return name;
}

bool AddEntry(platform::CabinetWriter& writer, const ArchiveEntry& entry) {
  std::u16string_view source = TextOf(entry.source);
  auto path = platform::CallerPath(source);
  if (!path) return false;
  std::string name = platform::Utf16ToAnsi(platform::WindowsFileName(entry.name ? TextOf(entry.name) : source));
  if (name.empty() || name.size() >= kMaxAnsiPath) return false;

  // The INF always carries 1 January 1980, 00:00:00, so that two backups of one
  // driver store the same INF entry whatever the file's own time.
  platform::DosDateTime time = platform::kDosEpoch;
  if (!EndsWithInf(source) && !platform::GetFileLastWriteDosTime(*path, time)) return false;
  uint32_t attributes = 0;
  if (!platform::GetFileAttributes(*path, attributes)) return false;
  return writer.AddFile(*path, name, time, attributes & platform::kArchivedFileAttributes);
}

bool WriteArchive(const std::filesystem::path& archive, const ArchiveEntry* table) {
  platform::CabinetWriter writer(archive);  // the backup's parameters are the writer's defaults
  for (const ArchiveEntry* entry = table; entry->source; ++entry)
    if (!AddEntry(writer, *entry)) return false;  // the writer leaves no archive behind
  return writer.Flush();
}

size_t CountStrings(DRV_STRING_LIST list) {
  size_t count = 0;
  if (list)
    while (list[count]) ++count;
  return count;
}

void CopyName(std::u16string_view name, char16_t* buffer) {
  if (name.size() >= kInfNameChars) name = name.substr(0, kInfNameChars - 1);
  name.copy(buffer, name.size());
  buffer[name.size()] = u'\0';
}

}  // namespace

uint32_t BackupDriver(_DRV_DEVICE* device, const char16_t* archivePath, char16_t* infName) {
  if (platform::SelectedDeviceSource() == platform::DeviceSourceKind::Live) {
    platform::OutputDebugText(std::u16string(u"BackupDeviceDriver: ") + platform::kLiveSourceReadOnlyMessage);
    return kBackupAccessDenied;
  }
  if (!device || device->DeviceId[0] == u'\0') return kBackupNoDevice;
  if (!device->Package) QueryDevicePackage(*device);
  const _DRV_PACKAGE* package = device->Package;
  if (!package || !package->InfPath) return kBackupNoPackage;
  auto infPath = platform::CallerPath(package->InfPath);
  std::error_code ec;
  if (!infPath || !std::filesystem::is_regular_file(*infPath, ec)) return kBackupNoPackage;

  // The table: every copied file, the INF, the catalog when the package has
  // one, then the terminating entry (room for 16 beyond the files, as zeros).
  size_t files = CountStrings(package->Files);
  auto* table = static_cast<ArchiveEntry*>(std::calloc(files + 16, sizeof(ArchiveEntry)));
  if (!table) return kBackupNoTable;
  size_t next = 0;
  for (size_t i = 0; i < files; ++i) table[next++] = {package->Files[i], nullptr};
  table[next++] = {package->InfPath, nullptr};
  // This generation never knows the package's catalog; one that does stores
  // it under the name the INF gives it.
  std::optional<std::u16string> catalogName;
  if (package->CatalogPath) {
    catalogName = InfCatalogName(*infPath);
    table[next++] = {package->CatalogPath, catalogName ? catalogName->c_str() : nullptr};
  }

  std::optional<std::filesystem::path> archive = platform::CallerPath(TextOf(archivePath));
  bool written = archive && WriteArchive(*archive, table);
  std::free(table);
  if (!written) return kBackupNotWritten;
  if (infName) CopyName(platform::WindowsFileName(package->InfPath), infName);
  return kBackupDone;
}

}  // namespace tessal
