/*
 * Loads one generation's build of libtessal.so from the program folder and looks up its seven
 * exports by name, then offers helpers the tests share. These helpers read record texts as UTF-8,
 * fill a temporary machine root with the sample machine or a written device database, and check
 * that unused list slots are zero. DeviceList and ClassList keep a reference to the TessalLibrary
 * they were made from, so the library must outlive them.
 */
#include "tests/devices/tessal_library.h"

#include <dlfcn.h>

#include "platform/text.h"

namespace tessal_testing {

// The build is found at VANTRO_PROGRAM_DIR/<generation>/libtessal.so. RTLD_NOW resolves every
// symbol at load, so a missing dependency fails here rather than at the first call. RTLD_LOCAL
// keeps its symbols out of the way of later loads.
TessalLibrary::TessalLibrary(std::string_view generation) {
  auto path = std::filesystem::path(VANTRO_PROGRAM_DIR) / generation / "libtessal.so";
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  MakeDeviceList = reinterpret_cast<decltype(MakeDeviceList)>(dlsym(handle_, "MakeDeviceList"));
  FreeDeviceList = reinterpret_cast<decltype(FreeDeviceList)>(dlsym(handle_, "FreeDeviceList"));
  MakeClassList = reinterpret_cast<decltype(MakeClassList)>(dlsym(handle_, "MakeClassList"));
  FreeClassList = reinterpret_cast<decltype(FreeClassList)>(dlsym(handle_, "FreeClassList"));
  OpenDevicePropertiesPage =
      reinterpret_cast<decltype(OpenDevicePropertiesPage)>(dlsym(handle_, "OpenDevicePropertiesPage"));
  BackupDeviceDriver = reinterpret_cast<decltype(BackupDeviceDriver)>(dlsym(handle_, "BackupDeviceDriver"));
  RestoreDeviceDriver = reinterpret_cast<decltype(RestoreDeviceDriver)>(dlsym(handle_, "RestoreDeviceDriver"));
  // A missing export is reported through error(), but the handle is kept, so loaded() alone does
  // not tell whether every pointer is set.
  if (!MakeDeviceList || !FreeDeviceList || !MakeClassList || !FreeClassList || !OpenDevicePropertiesPage ||
      !BackupDeviceDriver || !RestoreDeviceDriver)
    error_ = "missing export";
}

TessalLibrary::~TessalLibrary() {
  if (handle_) dlclose(handle_);
}

// Compares the ID with each filled record's null-terminated DeviceId and returns the first match;
// slots at or past count_ are never read.
const _DRV_DEVICE* DeviceList::Find(std::u16string_view instanceId) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (instanceId == records_[i].DeviceId) return &records_[i];
  return nullptr;
}

// A null text gives "(null)", so an absent field shows up in a failure message instead of being
// dereferenced.
std::string Text(const char16_t* text) { return text ? platform::Utf16ToUtf8(text) : "(null)"; }

std::string Strings(const char16_t* const* list) {
  if (!list) return "(null)";
  std::string joined;
  // The list ends at a null pointer, so {"a", "b", null} gives "a|b" and a list holding only the
  // null gives "".
  for (size_t i = 0; list[i]; ++i) joined += (i ? "|" : "") + Text(list[i]);
  return joined;
}

void CopySampleMachine(const testing_support::TempMachineRoot& root) {
  // recursive brings the whole machine folder, and overwrite_existing lets the copy land on a root
  // that already holds files.
  std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop", root.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

void WriteDatabase(const testing_support::TempMachineRoot& root, std::string_view body) {
  // The database always goes to devices/devices.xml, with an XML declaration and the
  // DeviceDatabase root wrapped around body.
  root.WriteFile("devices/devices.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeviceDatabase>\n" +
                                            std::string(body) + "\n</DeviceDatabase>\n");
}

bool SlotsAreZero(const void* records, size_t recordSize, size_t first) {
  auto* bytes = static_cast<const unsigned char*>(records);
  // Scans from the first byte of slot `first` to the last byte of slot kDrvListCapacity - 1. With
  // `first` equal to the count, this covers every slot the library left unfilled, so the records
  // array must span kDrvListCapacity records.
  for (size_t i = first * recordSize; i < kDrvListCapacity * recordSize; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace tessal_testing
