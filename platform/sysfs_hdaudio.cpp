// HD Audio codecs of the live device source, from /sys/bus/hdaudio/devices/*
// ("hdaudioC0D0", or "ehdaudio0D0" below a DSP controller): one node per
// function group a codec reports, in the platform's HDAUDIO forms, below the
// node of the PCI controller it sits on.
#include "platform/live_device_scan.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The platform's function group numbers: audio and modem.
constexpr uint32_t kFunctionAudio = 0x01, kFunctionModem = 0x02;

// The codec's address on its link: the number after the last "D" of its name.
std::optional<uint32_t> CodecAddress(const std::string& name) {
  size_t d = name.rfind('D');
  if (d == std::string::npos || d + 1 >= name.size() || name.size() - d > 3) return std::nullopt;
  auto address = ParseSysfsDecimal(std::string_view(name).substr(d + 1));
  if (!address || *address > 15) return std::nullopt;
  return address;
}

}  // namespace

void ReadHdaCodecs(LiveDeviceScan& scan) {
  const fs::path bus = scan.Path("sys/bus/hdaudio/devices");
  OpenFolder busFolder(bus);
  if (busFolder.fd() < 0) return;
  const int busFd = busFolder.fd();
  for (const std::string& name : SortedEntries(bus)) {
    auto read = [&](std::string_view file) { return ReadSysfsAttributeAt(busFd, name + "/" + std::string(file)); };
    auto hex = [&](std::string_view file) -> std::optional<uint32_t> {
      auto text = read(file);
      return text ? ParseSysfsHex(*text, 8) : std::nullopt;
    };
    // "0x10ec0269": the vendor in the upper half, the device in the lower.
    auto vendorId = hex("vendor_id");
    auto address = CodecAddress(name);
    if (!vendorId || *vendorId == 0 || *vendorId == 0xFFFFFFFF || !address) continue;
    auto placed = ReadLinkAt(busFd, name);
    const std::string* controller = placed ? scan.PciNode(std::string(ParentFolderName(*placed))) : nullptr;
    if (!controller) continue;
    const uint32_t subsystem = hex("subsystem_id").value_or(0);
    // "0x100100": major, minor, revision, stepping; the platform's REV is the first four digits.
    const uint32_t revision = (hex("revision_id").value_or(0) >> 8) & 0xFFFF;

    // The function groups the codec reports by their nodes ("afg", "mfg"); a
    // kernel that doesn't tell them has bound the codec as an audio codec.
    auto audioNode = hex("afg"), modemNode = hex("mfg");
    std::vector<uint32_t> functions;
    if (!audioNode && !modemNode) functions.push_back(kFunctionAudio);
    if (audioNode && *audioNode != 0) functions.push_back(kFunctionAudio);
    if (modemNode && *modemNode != 0) functions.push_back(kFunctionModem);

    std::optional<BoundDriver> driver;
    auto uevent = read("uevent");
    if (auto named = uevent ? UeventValue(*uevent, "DRIVER") : std::nullopt)
      driver = scan.DriverNamed("hdaudio", *named);
    else if (!uevent)
      driver = scan.DriverOf(bus / name);
    const auto vendor = static_cast<uint16_t>(*vendorId >> 16);
    std::string manufacturer = SysfsText(scan.PciNames().Vendor(vendor).value_or(""));
    if (manufacturer.empty()) manufacturer = SysfsText(read("vendor_name").value_or(""));
    if (manufacturer.empty()) manufacturer = "(Standard system devices)";
    const std::string prefix = ChildInstancePrefix(*controller, 3);

    for (uint32_t function : functions) {
      const std::string ven = "HDAUDIO\\FUNC_" + UpperHex(function, 2) + "&VEN_" + UpperHex(vendor, 4);
      const std::string dev = ven + "&DEV_" + UpperHex(*vendorId & 0xFFFF, 4);
      const std::string subsys = "&SUBSYS_" + UpperHex(subsystem, 8), rev = "&REV_" + UpperHex(revision, 4);
      LiveDevice device;
      device.hardwareIds = {dev + subsys + rev, dev + subsys};
      device.compatibleIds = {dev + rev, dev, ven, "HDAUDIO\\FUNC_" + UpperHex(function, 2)};
      device.instanceId = dev + subsys + rev + "\\" + prefix + UpperHex(*address, 2) + UpperHex(function, 2);
      device.setupClass = function == kFunctionAudio ? u"MEDIA" : u"Modem";
      device.description =
          function == kFunctionAudio ? "High Definition Audio Device" : "Modem Device on High Definition Audio Bus";
      device.manufacturer = manufacturer;
      device.location = "Internal High Definition Audio Bus";
      device.driver = driver;
      scan.Add(std::move(device));
    }
  }
}

}  // namespace platform
