// Disk drives of the live device source, from the whole disks of
// /sys/class/block/* that sit on a device (partitions, loop and RAM disks are
// left out), in the platform's SCSI and USB storage ID forms.
#include <cstdio>

#include "platform/live_device_scan.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string TextAttribute(const fs::path& folder, std::string_view name) {
  auto text = ReadSysfsAttribute(folder, name);
  return text ? SysfsText(*text, 64) : std::string();
}

// A field as the platform writes it into disk IDs: blanks become '_', cut or
// padded with '_' to `width` characters (0: neither).
std::string Field(std::string text, size_t width) {
  for (char& c : text)
    if (c == ' ' || c < 0x21 || c > 0x7E || c == ',' || c == '\\') c = '_';
  if (width) text.resize(width, '_');
  return text;
}

}  // namespace

void ReadBlockDevices(LiveDeviceScan& scan) {
  const fs::path folder = scan.Path("sys/class/block");
  for (const std::string& name : SortedEntries(folder)) {
    // "../../devices/pci0000:00/.../block/sda": the disk's own folder, from
    // which its links lead on.
    auto place = ReadLink(folder / name);
    if (!place) continue;
    const fs::path disk = (folder / *place).lexically_normal();
    std::error_code ec;
    if (fs::exists(disk / "partition", ec)) continue;
    auto target = ReadLink(disk / "device");
    if (!target) continue;  // a virtual disk: loop, RAM, zram
    fs::path device = (disk / *target).lexically_normal();
    if (device.filename().empty()) device = device.parent_path();  // "../.." normalises to ".../"
    const bool usb = place->string().find("/usb") != std::string::npos;

    auto driver = scan.DriverOf(device);
    std::string vendor = TextAttribute(device, "vendor");
    if (vendor.rfind("0x", 0) == 0) vendor.clear();  // a virtio device's vendor number, not a name
    std::string model = TextAttribute(device, "model");
    std::string revision = TextAttribute(device, "rev");
    if (revision.empty()) revision = TextAttribute(device, "firmware_rev");
    if (model.empty()) model = driver && driver->name == "virtio_blk" ? "VirtIO" : "Disk";

    LiveDevice live;
    const std::string ven = Field(vendor, 8), prod = Field(model, 16), rev = Field(revision, 4);
    if (usb) {
      std::string base = "USBSTOR\\Disk" + Field(vendor, 0).substr(0, 8) + "_" + Field(model, 0).substr(0, 16);
      live.hardwareIds = {base + "_" + Field(revision, 0).substr(0, 4), base,
                          "USBSTOR\\Disk" + Field(vendor, 0).substr(0, 8),
                          "USBSTOR\\" + Field(vendor, 0).substr(0, 8) + "_" + Field(model, 0).substr(0, 16) + "_" +
                              rev.substr(0, 1),
                          Field(vendor, 0).substr(0, 8) + "_" + Field(model, 0).substr(0, 16) + "_" + rev.substr(0, 1),
                          "USBSTOR\\GenDisk", "GenDisk"};
      live.compatibleIds = {"USBSTOR\\Disk", "USBSTOR\\RAW"};
      live.instanceId = "USBSTOR\\Disk&Ven_" + Field(vendor, 0) + "&Prod_" + Field(model, 0) + "&Rev_" +
                        Field(revision, 0) + "\\7&" + InstanceHash(place->string()) + "&0";
      live.description = (vendor.empty() ? model : vendor + " " + model) + " USB Device";
    } else {
      live.hardwareIds = {"SCSI\\Disk" + ven + prod + rev, "SCSI\\Disk" + ven + prod, "SCSI\\Disk" + ven,
                          "SCSI\\" + ven + prod + rev.substr(0, 1), ven + prod + rev.substr(0, 1), "GenDisk"};
      live.compatibleIds = {"SCSI\\Disk", "SCSI\\RAW"};
      live.instanceId = "SCSI\\Disk&Ven_" + Field(vendor, 0) + "&Prod_" + Field(model, 0) + "\\4&" +
                        InstanceHash(place->string()) + "&0&000000";
      live.description = (vendor.empty() ? model : vendor + " " + model) + " SCSI Disk Device";
      // "H:C:T:L" of a SCSI device: its bus (channel), target and LUN.
      unsigned host = 0, channel = 0, targetId = 0, lun = 0;
      if (std::sscanf(device.filename().c_str(), "%u:%u:%u:%u", &host, &channel, &targetId, &lun) == 4)
        live.location = "Bus Number " + std::to_string(channel) + ", Target Id " + std::to_string(targetId) +
                        ", LUN " + std::to_string(lun);
    }
    live.manufacturer = "(Standard disk drives)";
    live.setupClass = u"DiskDrive";
    live.driver = driver;
    scan.Add(std::move(live));
  }
}

}  // namespace platform
