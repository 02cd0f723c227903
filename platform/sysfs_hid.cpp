// HID devices of the live device source, from /sys/bus/hid/devices/*: the
// collections the platform makes below a USB HID interface, in its HID ID
// forms. Only what sysfs tells is named: a collection is a keyboard or a
// mouse when an input device below the HID device has the keys or the motion
// of one; any other HID device is one generic collection whose usage is left
// unstated. HID devices on other buses (I2C, Bluetooth, virtual) have no USB
// node to hang on and are left out.
#include <algorithm>

#include "platform/live_device_scan.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kBusUsb = 0x0003;

// What the input devices below a HID device show.
enum class Usage { Keyboard, Mouse };

struct UsageForms {
  std::string_view page;  // "UP:0001_U:0006", as the platform writes the usage page and usage
  std::string_view systemId;
  std::u16string_view setupClass;
  std::string_view description;
  std::string_view manufacturer;
};

const UsageForms& FormsOf(Usage usage) {
  static const UsageForms keyboard{"UP:0001_U:0006", "HID_DEVICE_SYSTEM_KEYBOARD", u"Keyboard", "HID Keyboard Device",
                                   "(Standard keyboards)"};
  static const UsageForms mouse{"UP:0001_U:0002", "HID_DEVICE_SYSTEM_MOUSE", u"Mouse", "HID-compliant mouse",
                                "(Standard mouse types)"};
  return usage == Usage::Keyboard ? keyboard : mouse;
}

// Event types and codes of the kernel's input layer.
constexpr unsigned kEvKey = 1, kEvRel = 2;
constexpr unsigned kRelX = 0, kRelY = 1;
constexpr unsigned kBtnLeft = 0x110;

// A keyboard has the keys Esc to D (codes 1-31) that every keyboard
// layout has, a mouse relative X and Y motion and a left button.
std::optional<Usage> UsageOfInput(int busFd, const std::string& input) {
  auto capability = [&](std::string_view name) {
    return ReadSysfsAttributeAt(busFd, input + "/capabilities/" + std::string(name)).value_or("");
  };
  const std::string events = capability("ev");
  if (SysfsBitmapHas(events, kEvKey)) {
    const std::string keys = capability("key");
    bool keyboard = true;
    for (unsigned code = 1; code < 32 && keyboard; ++code) keyboard = SysfsBitmapHas(keys, code);
    if (keyboard) return Usage::Keyboard;
    if (SysfsBitmapHas(events, kEvRel) && SysfsBitmapHas(keys, kBtnLeft)) {
      const std::string motion = capability("rel");
      if (SysfsBitmapHas(motion, kRelX) && SysfsBitmapHas(motion, kRelY)) return Usage::Mouse;
    }
  }
  return std::nullopt;
}

}  // namespace

void ReadHidDevices(LiveDeviceScan& scan) {
  const fs::path bus = scan.Path("sys/bus/hid/devices");
  OpenFolder busFolder(bus);
  if (busFolder.fd() < 0) return;
  const int busFd = busFolder.fd();
  for (const std::string& name : SortedEntries(bus)) {
    auto uevent = ReadSysfsAttributeAt(busFd, name + "/uevent");
    if (!uevent) continue;
    auto id = ParseHidId(UeventValue(*uevent, "HID_ID"));
    if (!id || id->bus != kBusUsb) continue;
    // The interface the HID device sits on: its folder's parent.
    auto placed = ReadLinkAt(busFd, name);
    if (!placed) continue;
    const LiveDeviceScan::UsbFunctionNode* parent = scan.UsbFunction(std::string(ParentFolderName(*placed)));
    if (!parent) continue;

    std::vector<Usage> usages;
    for (const std::string& input : SortedEntries(bus / name / "input"))
      if (auto usage = UsageOfInput(busFd, name + "/input/" + input))
        if (std::find(usages.begin(), usages.end(), *usage) == usages.end()) usages.push_back(*usage);

    std::optional<BoundDriver> driver;
    if (auto named = UeventValue(*uevent, "DRIVER"))
      driver = scan.DriverNamed("hid", *named);
    const std::string vid = UpperHex(id->vendor, 4);
    const std::string base = "HID\\VID_" + vid + "&PID_" + UpperHex(id->product, 4);
    const std::string mi = parent->interfaceNumber ? "&MI_" + UpperHex(*parent->interfaceNumber, 2) : std::string();
    const std::string rev = "&REV_" + UpperHex(parent->revision, 4);
    const std::string prefix = ChildInstancePrefix(parent->instanceId, 5);
    // One collection without a known usage when the inputs show none; the
    // platform numbers the collections ("&Col01") when there are several.
    const size_t count = std::max<size_t>(usages.size(), 1);
    for (size_t i = 0; i < count; ++i) {
      const std::string col = count > 1 ? "&Col" + UpperHex(static_cast<uint32_t>(i + 1), 2) : std::string();
      LiveDevice device;
      device.hardwareIds = {base + rev + mi + col, base + mi + col};
      if (i < usages.size()) {
        const UsageForms& forms = FormsOf(usages[i]);
        device.hardwareIds.push_back("HID\\VID_" + vid + "&" + std::string(forms.page));
        device.compatibleIds = {std::string(forms.systemId), "HID_DEVICE_" + std::string(forms.page), "HID_DEVICE"};
        device.setupClass = forms.setupClass;
        device.description = std::string(forms.description);
        device.manufacturer = std::string(forms.manufacturer);
      } else {
        device.setupClass = u"HIDClass";
        device.description = "HID-compliant device";
        device.manufacturer = "(Standard system devices)";
      }
      device.instanceId = base + mi + col + "\\" + prefix + UpperHex(static_cast<uint32_t>(i), 4);
      device.driver = driver;
      scan.Add(std::move(device));
    }
  }
}

}  // namespace platform
