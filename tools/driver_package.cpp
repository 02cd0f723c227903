// vantro-driver-package: a device's installed driver into a cabinet, and a
// cabinet back into the machine, through the device library built for the
// machine root's system (as the kernel and the install engine call it).
//   vantro-driver-package backup INSTANCE_ID ARCHIVE
//   vantro-driver-package restore ARCHIVE
// Exit status 0 on success, 1 when the library reports a failure (its code is
// printed), 2 for a bad command line, 3 when the device library can't be bound.
#include <cstdio>
#include <string>
#include <string_view>

#include "kernel/device_library.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::fputs(
      "usage: vantro-driver-package backup INSTANCE_ID ARCHIVE\n"
      "       vantro-driver-package restore ARCHIVE\n"
      "Backs a device's installed driver up into a cabinet archive, or installs the\n"
      "driver package in an archive into the machine root ($VANTRO_ROOT).\n",
      stderr);
  return 2;
}

int Backup(const velmor::DeviceLibrary& library, std::string_view instanceId, std::string_view archive) {
  // The device's record from a device list, as the kernel holds it: the
  // package the backup looks up is then released with the list.
  std::u16string id = platform::Utf8ToUtf16(instanceId);
  _DRV_DEVICE* list = nullptr;
  uint32_t count = library.MakeDeviceList(&list);
  _DRV_DEVICE* record = nullptr;
  for (uint32_t i = 0; i < count && !record; ++i)
    if (platform::EqualsNoCase(list[i].DeviceId, id)) record = &list[i];
  if (!record) {
    library.FreeDeviceList(list);
    std::fprintf(stderr, "vantro-driver-package: no device '%s' on this machine\n", std::string(instanceId).c_str());
    return 1;
  }
  char16_t infName[260] = {};
  uint32_t result = library.BackupDeviceDriver(record, platform::Utf8ToUtf16(archive).c_str(), infName);
  library.FreeDeviceList(list);
  if (result != 0) {
    std::printf("backup %u\n", result);
    return 1;
  }
  std::printf("backup 0 %s\n", platform::Utf16ToUtf8(infName).c_str());
  return 0;
}

int Restore(const velmor::DeviceLibrary& library, std::string_view archive) {
  int reboot = 0;
  uint32_t result = library.RestoreDeviceDriver(nullptr, platform::Utf8ToUtf16(archive).c_str(), &reboot);
  std::printf("restore %u%s\n", result, reboot ? " reboot" : "");
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h") {
    Usage();
    return 0;
  }
  bool backup = command == "backup" && argc == 4;
  bool restore = command == "restore" && argc == 3;
  if (!backup && !restore) return Usage();

  velmor::DeviceLibrary library;
  if (!velmor::BindDeviceLibrary(platform::ExecutableFolder(), library) || !library.CanList() ||
      !library.BackupDeviceDriver || !library.RestoreDeviceDriver) {
    std::fprintf(stderr, "vantro-driver-package: the device library can't be used: %s\n",
                 library.path.empty() ? "not found" : library.path.c_str());
    return 3;
  }
  return backup ? Backup(library, argv[2], argv[3]) : Restore(library, argv[2]);
}
