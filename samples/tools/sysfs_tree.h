// A generated system root for the live device source: the sysfs layout the
// kernel gives PCI and USB devices (device folders below sys/devices, links in
// sys/bus/*/devices and to the bound driver), module versions, the kernel's
// release and version text, and optionally small hardware ID databases.
// Point VANTRO_LIVE_ROOT at the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace samples {

struct SysfsPciDevice {
  std::string slot;  // "0000:00:1f.3"
  uint16_t vendor = 0, device = 0, subVendor = 0, subDevice = 0;
  uint32_t classCode = 0;  // 0xCCSSPP
  uint8_t revision = 0;
  std::string driver;  // bound driver's name; empty: none
  std::string bridge;  // the slot of the bridge it sits behind; empty: the root bus
};

struct SysfsUsbInterface {
  uint8_t number = 0, cls = 0, sub = 0, protocol = 0;
  std::string driver;
  std::string text;  // the interface string; empty: none
};

struct SysfsUsbDevice {
  std::string name;  // "1-1", or "usb1" for a root hub
  uint16_t vendor = 0, product = 0, bcdDevice = 0;
  uint8_t cls = 0, sub = 0, protocol = 0;
  std::string manufacturer, product_text, serial, version = " 2.00";
  std::vector<SysfsUsbInterface> interfaces;
};

struct SysfsAcpiDevice {
  std::string name;          // "PNP0A08:00"
  std::string hid;           // "PNP0A08"; empty: no hid file (as for "device:00")
  std::string compatible;    // the modalias's further IDs: "PNP0A03:"
  std::string uid;           // empty: no uid file
  std::string status;        // _STA as the kernel prints it ("15"); empty: no status file
  std::string physicalNode;  // below sys/devices ("pnp0/00:01"); empty: none
  std::string driver;        // the ACPI driver bound to the device itself ("button"); empty: none
  std::string nodeDriver;    // the driver bound to the physical node ("serial"), on the bus "pnp"
};

// An input device below a HID device, by what its capabilities show.
enum class SysfsInputKind { Keyboard, Mouse, ConsumerControl };

struct SysfsHidDevice {
  std::string interface;  // the USB interface it sits on ("1-2:1.0"), which must exist
  uint16_t bus = 0x0003, vendor = 0, product = 0;
  uint16_t sequence = 1;  // the kernel's number that ends the name ("0003:046D:C52B.0001")
  std::string name;       // HID_NAME
  std::string driver;     // "hid-generic"; empty: none bound
  std::vector<SysfsInputKind> inputs;
};

struct SysfsHdaCodec {
  std::string name;        // "hdaudioC0D0"
  std::string controller;  // the PCI slot it sits on, which must exist
  uint32_t vendorId = 0, subsystemId = 0, revisionId = 0;
  std::string afg = "0x1", mfg = "0x0";  // the function group nodes; empty: no such file
  std::string vendorName, chipName;
  std::string driver;  // "snd_hda_codec_realtek"; empty: none bound
};

class SysfsTree {
 public:
  explicit SysfsTree(std::filesystem::path root);

  // The kernel's release and /proc/version text.
  bool WriteKernel(const std::string& release, const std::string& versionText) const;
  // A module's version file (sys/module/NAME/version).
  bool WriteModule(const std::string& name, const std::string& version) const;
  bool AddPci(const SysfsPciDevice& device) const;
  // USB devices hang below the PCI slot `controller` (which must exist).
  bool AddUsb(const SysfsUsbDevice& device, const std::string& controller) const;
  // A SCSI disk "H:C:T:L" below the PCI slot `controller`, with one partition,
  // as sys/class/block/NAME; and a loop device beside it, which sits on no device.
  bool AddScsiDisk(const std::string& name, const std::string& controller, const std::string& hctl,
                   const std::string& vendor, const std::string& model, const std::string& revision) const;
  // An ACPI device below LNXSYSTM:00/LNXSYBUS:00, linked from sys/bus/acpi/devices.
  bool AddAcpi(const SysfsAcpiDevice& device) const;
  // A HID device below a USB interface, with its input devices below it.
  bool AddHid(const SysfsHidDevice& device) const;
  // An HD Audio codec below a PCI controller.
  bool AddHdaCodec(const SysfsHdaCodec& codec) const;
  // Hardware ID databases below usr/share/misc.
  bool WriteIds(const std::string& pciIds, const std::string& usbIds) const;

 private:
  std::filesystem::path root_;
};

// A tree of `deviceCount` device nodes as the live source lists them: PCI
// functions over several buses (every ninth without a driver, every third
// without subsystem IDs), and, from 32 nodes on, USB composite devices of three
// interfaces (four nodes each) on the USB controller at 0000:00:00.3. Includes
// small ID databases and a Debian kernel's version text.
bool WriteGeneratedSysfsTree(const std::filesystem::path& root, uint32_t deviceCount);

}  // namespace samples
