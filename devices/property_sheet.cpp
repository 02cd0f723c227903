#include "devices/property_sheet.h"

#include <algorithm>
#include <string>

#include "platform/debug_output.h"
#include "platform/device_manager.h"
#include "platform/folders.h"
#include "platform/library.h"
#include "platform/text.h"

namespace tessal {
namespace {

// The command line holds at most this many characters of the instance ID.
constexpr size_t kMaxIdInCommandLine = 231;

void Say(std::u16string_view why) { platform::OutputDebugText(u"OpenDevicePropertiesPage: " + std::u16string(why) + u"\n"); }

}  // namespace

void OpenPropertySheet(platform::WindowHandle owner, const _DRV_DEVICE* device) {
  if (!device) return;
  auto folder = platform::ModuleFolder(reinterpret_cast<const void*>(&OpenPropertySheet));
  auto path = folder.parent_path() / platform::kDeviceManagerLibrary;
  platform::LoadedLibrary library;
  std::string error;
  if (!library.Load(path, &error)) {
    Say(u"the device manager library can't be loaded: " + platform::Utf8ToUtf16(error));
    return;
  }
  auto entry = reinterpret_cast<platform::DevicePropertiesEntryFn>(library.Symbol(platform::kDevicePropertiesEntry));
  if (!entry) {
    Say(u"the device manager library has no entry " + platform::Utf8ToUtf16(platform::kDevicePropertiesEntry));
    return;
  }
  // Read no further than the field, in case a caller's record lacks its terminator.
  const char16_t* end = std::find(device->DeviceId, device->DeviceId + kDrvDeviceIdChars, u'\0');
  std::u16string_view id(device->DeviceId, static_cast<size_t>(end - device->DeviceId));
  // The local machine (an empty machine name), then the device.
  std::u16string commandLine = u"/MachineName \"\" /DeviceId " + std::u16string(id.substr(0, kMaxIdInCommandLine));
  entry(owner, nullptr, commandLine.c_str(), platform::kShowWindow);
}

}  // namespace tessal
