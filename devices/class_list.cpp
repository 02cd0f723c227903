#include "devices/class_list.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "devices/string_list.h"
#include "platform/folders.h"

namespace tessal {
namespace {

// An image bigger than this is not an icon; it is not loaded.
constexpr std::uintmax_t kMaxIconBytes = 1 << 20;

void DestroyIcon(HDRVICON icon) {
  if (!icon) return;
  std::free(icon->Path);
  std::free(icon->Image);
  std::free(icon);
}

// Loads the class's icon image; null when the class has none or it can't be read.
HDRVICON LoadClassIcon(const platform::SetupClass& setupClass) {
  if (setupClass.icon.empty()) return nullptr;
  std::error_code error;
  auto size = std::filesystem::file_size(setupClass.icon, error);
  if (error || size == 0 || size > kMaxIconBytes) return nullptr;
  std::ifstream in(setupClass.icon, std::ios::binary);
  if (!in) return nullptr;

  auto* icon = static_cast<_DRV_ICON*>(std::calloc(1, sizeof(_DRV_ICON)));
  if (!icon) return nullptr;
  icon->Image = static_cast<unsigned char*>(std::malloc(size));
  icon->Path = DuplicateText(platform::PathToUtf16(setupClass.icon));
  if (!icon->Image || !icon->Path ||
      !in.read(reinterpret_cast<char*>(icon->Image), static_cast<std::streamsize>(size))) {
    DestroyIcon(icon);
    return nullptr;
  }
  icon->ImageSize = static_cast<uint32_t>(size);
  return icon;
}

// Copies text that fits a field with its terminator; false when it doesn't,
// as a read into a buffer of that size fails.
template <size_t N>
bool CopyWhole(char16_t (&field)[N], std::u16string_view text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
  std::memset(field + text.size(), 0, (N - text.size()) * sizeof(char16_t));
  return true;
}

// Fills one slot; false when the class's name can't be read, and then the
// slot is left empty for the next class.
bool FillClassRecord(const platform::DeviceDatabase& database, const platform::Guid& guid, _DRV_CLASS& record) {
  const platform::SetupClass* setupClass = database.FindClass(guid);
  record.ClassGuid = guid;
  record.ClassIcon = setupClass ? LoadClassIcon(*setupClass) : nullptr;
  if (!setupClass || !setupClass->name || !CopyWhole(record.ClassName, *setupClass->name)) {
    // The slot is reused: its icon must not be left behind to be overwritten.
    DestroyIcon(record.ClassIcon);
    std::memset(&record, 0, sizeof record);
    return false;
  }
  if (!setupClass->description || !CopyWhole(record.ClassDesc, *setupClass->description))
    CopyWhole(record.ClassDesc, *setupClass->name);
  return true;
}

}  // namespace

uint32_t MakeClassListFrom(const platform::DeviceDatabase& database, _DRV_CLASS** out) {
  if (!out) return 0;
  *out = nullptr;
  auto* records = static_cast<_DRV_CLASS*>(std::calloc(kDrvListCapacity, sizeof(_DRV_CLASS)));
  if (!records) return 0;
  uint32_t count = 0;
  try {
    std::vector<platform::Guid> guids = platform::InstalledClassGuids(database);
    if (guids.size() > kDrvListCapacity) guids.resize(kDrvListCapacity);
    for (const auto& guid : guids)
      if (FillClassRecord(database, guid, records[count])) ++count;
  } catch (...) {
    count = 0;  // out of memory while reading: nothing is handed out half made
  }
  if (count == 0) {
    FreeClassRecords(records);
    return 0;
  }
  *out = records;
  return count;
}

void FreeClassRecords(_DRV_CLASS* list) {
  if (!list) return;
  for (uint32_t i = 0; i < kDrvListCapacity; ++i) DestroyIcon(list[i].ClassIcon);
  std::free(list);
}

}  // namespace tessal
