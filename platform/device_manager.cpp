#include "platform/device_manager.h"

#include <string>
#include <string_view>

#include "platform/debug_output.h"
#include "platform/device_properties_dialog.h"

namespace {

// The device a command line names: the text after "/DeviceId", without the
// blanks around it. Empty when the switch is missing.
std::u16string_view DeviceIdOf(std::u16string_view commandLine) {
  constexpr std::u16string_view kSwitch = u"/DeviceId";
  size_t at = commandLine.find(kSwitch);
  if (at == std::u16string_view::npos) return {};
  std::u16string_view id = commandLine.substr(at + kSwitch.size());
  while (!id.empty() && id.front() == u' ') id.remove_prefix(1);
  while (!id.empty() && id.back() == u' ') id.remove_suffix(1);
  return id;
}

}  // namespace

void DeviceProperties_RunDLLW(platform::WindowHandle owner, void* /*instance*/, const char16_t* commandLine,
                              int /*showCommand*/) {
  try {
    std::u16string_view id = DeviceIdOf(commandLine ? std::u16string_view(commandLine) : std::u16string_view());
    if (id.empty()) {
      platform::OutputDebugText(u"device manager: the command line names no device (/DeviceId)\n");
      return;
    }
    auto outcome = platform::RunDevicePropertiesDialog(owner, id);
    if (outcome.result != platform::DialogResult::Closed)
      platform::OutputDebugText(u"device manager: " + outcome.reason + u"\n");
  } catch (...) {
    // nothing crosses the library's boundary
  }
}
