// Opens one device's property sheet through a build of the device library, as
// the kernel does: open_properties_page LIBRARY INSTANCE_ID
// The device comes from the library's own device list; an ID the list lacks is
// passed in a record of its own. Prints "returned" when the call comes back.
// Used by the tests that check what happens without a display.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devices/exports.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY INSTANCE_ID\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto makeList = reinterpret_cast<MakeDeviceListFn>(dlsym(library, "MakeDeviceList"));
  auto freeList = reinterpret_cast<FreeDeviceListFn>(dlsym(library, "FreeDeviceList"));
  auto open = reinterpret_cast<OpenDevicePropertiesPageFn>(dlsym(library, "OpenDevicePropertiesPage"));
  if (!makeList || !freeList || !open) {
    std::fprintf(stderr, "missing export\n");
    return 2;
  }

  std::u16string id = platform::Utf8ToUtf16(argv[2]);
  _DRV_DEVICE* list = nullptr;
  uint32_t count = makeList(&list);
  _DRV_DEVICE* device = nullptr;
  for (uint32_t i = 0; i < count && !device; ++i)
    if (id == list[i].DeviceId) device = &list[i];
  _DRV_DEVICE own{};
  if (!device) {
    std::memcpy(own.DeviceId, id.data(), std::min(id.size(), kDrvDeviceIdChars - 1) * sizeof(char16_t));
    device = &own;
  }
  open(platform::kNoWindow, device);
  std::printf("returned\n");
  freeList(list);
  // The library stays loaded until the process ends, so that a leak report
  // can still name the library an allocation came from.
  return 0;
}
