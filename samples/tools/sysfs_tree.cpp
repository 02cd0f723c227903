/*
 * Builds a miniature Linux system root on disk, laid out like /sys, /proc and /usr/share/misc, for
 * the live device source to read. SysfsTree holds only the root path. Each Add method writes
 * attribute files into a device folder below sys/devices, then makes relative symlinks to it from
 * bus or class lists and from it to driver folders. Order matters: AddUsb, AddScsiDisk and
 * AddHdaCodec find their controller through the PCI bus link that AddPci made, and AddHid uses the
 * interface link made by AddUsb. WriteGeneratedSysfsTree drives these calls to fill a tree of a
 * requested size.
 */
#include "samples/tools/sysfs_tree.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace samples {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, ignoring errors there; these show up as a failed open. Then
// truncates the file and reports whether the text reached it after flushing.
bool Write(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Lowercase hexadecimal followed by a newline. Hex(0x8086, 4, true) gives 0x8086, and Hex(0x46d,
// 4, false) gives 046d.
std::string Hex(uint32_t value, int digits, bool prefix) {
  char text[16];
  std::snprintf(text, sizeof text, prefix ? "0x%0*x\n" : "%0*x\n", digits, value);
  return text;
}

// A relative link from `link` to `target`, as sysfs makes them.
bool Link(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  // An existing link is removed first so that rerunning over the same root replaces it.
  fs::remove(link, ec);
  // For target <root>/sys/devices/pci0000:00/0000:00:00.0 and link
  // <root>/sys/bus/pci/devices/0000:00:00.0, the stored target is
  // ../../../devices/pci0000:00/0000:00:00.0. The tree therefore still resolves after being moved.
  fs::create_directory_symlink(target.lexically_relative(link.parent_path()), link, ec);
  return !ec;
}

}  // namespace

SysfsTree::SysfsTree(fs::path root) : root_(std::move(root)) {}

// Release and version banner, each ending in a newline.
bool SysfsTree::WriteKernel(const std::string& release, const std::string& versionText) const {
  return Write(root_ / "proc/sys/kernel/osrelease", release + "\n") && Write(root_ / "proc/version", versionText + "\n");
}

bool SysfsTree::WriteModule(const std::string& name, const std::string& version) const {
  return Write(root_ / "sys/module" / name / "version", version + "\n");
}

// The driver's folder on a bus, with its module link.
static bool DriverFolder(const fs::path& root, const std::string& bus, const std::string& driver, fs::path& folder) {
  folder = root / "sys/bus" / bus / "drivers" / driver;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Module names use underscores where the driver name has dashes. The driver's module link is
  // made only when missing, so later calls for the same driver keep the first link.
  std::string module = driver;
  for (char& c : module)
    if (c == '-') c = '_';
  fs::create_directories(root / "sys/module" / module, ec);
  if (!fs::exists(folder / "module", ec)) Link(root / "sys/module" / module, folder / "module");
  return !ec;
}

bool SysfsTree::AddPci(const SysfsPciDevice& device) const {
  // The root bus folder comes from the slot's domain and bus, so slot 0000:01:05.4 lives under
  // pci0000:01. Slots need the full DDDD:BB:DD.F form for these substrings.
  fs::path parent = root_ / "sys/devices" / ("pci" + device.slot.substr(0, 4) + ":" + device.slot.substr(5, 2));
  // With a bridge, the device sits inside the bridge's own folder, which is found the same way
  // from the bridge's slot.
  if (!device.bridge.empty()) {
    parent = root_ / "sys/devices" / ("pci" + device.bridge.substr(0, 4) + ":" + device.bridge.substr(5, 2)) /
             device.bridge;
  }
  fs::path folder = parent / device.slot;
  bool ok = Write(folder / "vendor", Hex(device.vendor, 4, true)) && Write(folder / "device", Hex(device.device, 4, true)) &&
            Write(folder / "subsystem_vendor", Hex(device.subVendor, 4, true)) &&
            Write(folder / "subsystem_device", Hex(device.subDevice, 4, true)) &&
            Write(folder / "class", Hex(device.classCode, 6, true)) && Write(folder / "revision", Hex(device.revision, 2, true));
  char uevent[256];
  // DRIVER= and the driver name appear only when a driver is set. PCI_CLASS is uppercase without
  // padding, so class 0x020000 prints as 20000, while the IDs get four uppercase digits.
  std::snprintf(uevent, sizeof uevent, "%s%sPCI_CLASS=%X\nPCI_ID=%04X:%04X\nPCI_SUBSYS_ID=%04X:%04X\nPCI_SLOT_NAME=%s\n",
                device.driver.empty() ? "" : "DRIVER=", device.driver.empty() ? "" : (device.driver + "\n").c_str(),
                device.classCode, device.vendor, device.device, device.subVendor, device.subDevice, device.slot.c_str());
  ok = ok && Write(folder / "uevent", uevent);
  // This bus link is what AddUsb, AddScsiDisk and AddHdaCodec later resolve to find the
  // controller's folder.
  ok = ok && Link(folder, root_ / "sys/bus/pci/devices" / device.slot);
  // Devices without a driver get neither a driver folder nor a driver link.
  if (ok && !device.driver.empty()) {
    fs::path driver;
    ok = DriverFolder(root_, "pci", device.driver, driver) && Link(driver, folder / "driver");
  }
  return ok;
}

bool SysfsTree::AddUsb(const SysfsUsbDevice& device, const std::string& controller) const {
  fs::path pci = fs::path(root_ / "sys/bus/pci/devices" / controller);
  std::error_code ec;
  // The controller is found through its PCI bus link, so AddPci must have run for it. A missing
  // link fails the call before anything is written.
  fs::path controllerFolder = (pci.parent_path() / fs::read_symlink(pci, ec)).lexically_normal();
  if (ec) return false;
  // A device's folder sits below its hub's: usb1/1-1/1-1.2.
  fs::path folder = controllerFolder;
  // A name starting with usb is a root hub and is its own bus folder. Otherwise the bus number is
  // the text before the dash, so 1-3.2 belongs to usb1.
  std::string busName = device.name.rfind("usb", 0) == 0 ? device.name : "usb" + device.name.substr(0, device.name.find('-'));
  folder /= busName;
  // Each port in the dotted chain adds one nested folder: 2-4.1.3 becomes usb2/2-4/2-4.1/2-4.1.3.
  // Intermediate hub folders come into being through Write even when no device was added for them.
  if (device.name != busName) {
    std::string path = device.name;
    size_t dash = path.find('-');
    std::string prefix = path.substr(0, dash + 1);
    std::string ports = path.substr(dash + 1);
    std::string walked = prefix;
    size_t start = 0;
    while (true) {
      size_t dot = ports.find('.', start);
      walked += ports.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      folder /= walked;
      if (dot == std::string::npos) break;
      walked += ".";
      start = dot + 1;
    }
  }
  // busnum holds the text after usb, so usb1 gives 1.
  bool ok = Write(folder / "idVendor", Hex(device.vendor, 4, false)) && Write(folder / "idProduct", Hex(device.product, 4, false)) &&
            Write(folder / "bcdDevice", Hex(device.bcdDevice, 4, false)) &&
            Write(folder / "bDeviceClass", Hex(device.cls, 2, false)) &&
            Write(folder / "bDeviceSubClass", Hex(device.sub, 2, false)) &&
            Write(folder / "bDeviceProtocol", Hex(device.protocol, 2, false)) &&
            Write(folder / "bNumInterfaces", " " + std::to_string(device.interfaces.size()) + "\n") &&
            Write(folder / "version", device.version + "\n") && Write(folder / "busnum", busName.substr(3) + "\n");
  // The uevent as the kernel writes it: IDs in hexadecimal without padding,
  // class codes in decimal.
  const unsigned busNumber = static_cast<unsigned>(std::stoul("0" + busName.substr(3)));
  char uevent[256];
  // BUSNUM is three digits, so bus 1 prints as 001. busNumber was parsed with a 0 prepended, so a
  // bare usb name yields 0 rather than throwing.
  std::snprintf(uevent, sizeof uevent, "DEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=%x/%x/%x\nTYPE=%d/%d/%d\nBUSNUM=%03u\n",
                device.vendor, device.product, device.bcdDevice, device.cls, device.sub, device.protocol, busNumber);
  ok = ok && Write(folder / "uevent", uevent);
  if (!device.manufacturer.empty()) ok = ok && Write(folder / "manufacturer", device.manufacturer + "\n");
  if (!device.product_text.empty()) ok = ok && Write(folder / "product", device.product_text + "\n");
  if (!device.serial.empty()) ok = ok && Write(folder / "serial", device.serial + "\n");
  // Only the device itself is linked from the usb bus list here; its interfaces get their own
  // links in the loop.
  ok = ok && Link(folder, root_ / "sys/bus/usb/devices" / device.name);
  fs::path generic;
  // Every USB device is bound to the generic usb driver.
  ok = ok && DriverFolder(root_, "usb", "usb", generic) && Link(generic, folder / "driver");
  for (const auto& interface : device.interfaces) {
    // Interface folders are named <device>:1.<number>. A root hub usb2 uses 2-0, so its interface
    // 0 is 2-0:1.0, while device 1-3.2 gets 1-3.2:1.0.
    std::string name = device.name.rfind("usb", 0) == 0 ? device.name.substr(3) + "-0" : device.name;
    name += ":1." + std::to_string(interface.number);
    fs::path at = folder / name;
    // Each interface gets its own folder inside the device folder and a bus-list link under the
    // same name.
    ok = ok && Write(at / "bInterfaceNumber", Hex(interface.number, 2, false)) &&
         Write(at / "bInterfaceClass", Hex(interface.cls, 2, false)) &&
         Write(at / "bInterfaceSubClass", Hex(interface.sub, 2, false)) &&
         Write(at / "bInterfaceProtocol", Hex(interface.protocol, 2, false)) &&
         Write(at / "bAlternateSetting", " 0\n") && Link(at, root_ / "sys/bus/usb/devices" / name);
    // MODALIAS repeats the IDs with fixed uppercase widths, while PRODUCT stays unpadded lowercase
    // and TYPE and INTERFACE are decimal. The buffer is reused after the device's own uevent was
    // written.
    std::snprintf(uevent, sizeof uevent,
                  "DEVTYPE=usb_interface\n%s%sPRODUCT=%x/%x/%x\nTYPE=%d/%d/%d\nINTERFACE=%d/%d/%d\n"
                  "MODALIAS=usb:v%04Xp%04Xd%04Xdc%02Xdsc%02Xdp%02Xic%02Xisc%02Xip%02Xin%02X\n",
                  interface.driver.empty() ? "" : "DRIVER=", interface.driver.empty() ? "" : (interface.driver + "\n").c_str(),
                  device.vendor, device.product, device.bcdDevice, device.cls, device.sub, device.protocol, interface.cls,
                  interface.sub, interface.protocol, device.vendor, device.product, device.bcdDevice, device.cls,
                  device.sub, device.protocol, interface.cls, interface.sub, interface.protocol, interface.number);
    ok = ok && Write(at / "uevent", uevent);
    if (!interface.text.empty()) ok = ok && Write(at / "interface", interface.text + "\n");
    // Interfaces without a driver get no driver link.
    if (ok && !interface.driver.empty()) {
      fs::path driver;
      ok = DriverFolder(root_, "usb", interface.driver, driver) && Link(driver, at / "driver");
    }
  }
  return ok;
}

bool SysfsTree::AddScsiDisk(const std::string& name, const std::string& controller, const std::string& hctl,
                            const std::string& vendor, const std::string& model, const std::string& revision) const {
  fs::path pci = fs::path(root_ / "sys/bus/pci/devices" / controller);
  std::error_code ec;
  // As in AddUsb, the controller's PCI bus link must already exist.
  fs::path controllerFolder = (pci.parent_path() / fs::read_symlink(pci, ec)).lexically_normal();
  if (ec) return false;
  // For hctl 0:0:0:0, the target folder is target0:0:0, the address up to its last colon. The host
  // folder is host0 whatever the first field holds.
  fs::path device = controllerFolder / "host0" / ("target" + hctl.substr(0, hctl.rfind(':'))) / hctl;
  fs::path disk = device / "block" / name;
  fs::path driver;
  // The disk gets a fixed size and one partition named by appending 1, such as sda and sda1; both
  // are linked from sys/class/block.
  bool ok = Write(device / "vendor", vendor + "\n") && Write(device / "model", model + "\n") &&
            Write(device / "rev", revision + "\n") && Write(disk / "size", "1000215216\n") &&
            Write(disk / (name + "1") / "partition", "1\n") && DriverFolder(root_, "scsi", "sd", driver) &&
            Link(driver, device / "driver") && Link(device, disk / "device") &&
            Link(disk, root_ / "sys/class/block" / name) &&
            Link(disk / (name + "1"), root_ / "sys/class/block" / (name + "1"));
  // Every call also writes a loop0 device of size 0. Link replaces its class link, so adding
  // several disks still leaves one loop0.
  fs::path loop = root_ / "sys/devices/virtual/block/loop0";
  return ok && Write(loop / "size", "0\n") && Link(loop, root_ / "sys/class/block/loop0");
}

bool SysfsTree::AddAcpi(const SysfsAcpiDevice& device) const {
  // ACPI devices all hang directly under the one system bus folder.
  const fs::path folder = root_ / "sys/devices/LNXSYSTM:00/LNXSYBUS:00" / device.name;
  // The path uses the name's last two characters, so PNP0C0C:00 gives \_SB_.DEV00. A name shorter
  // than two characters makes substr throw.
  bool ok = Write(folder / "path", "\\_SB_.DEV" + device.name.substr(device.name.size() - 2) + "\n");
  // hid and modalias are written only when a HID is given; modalias joins the HID and the
  // compatible ID with colons.
  if (!device.hid.empty())
    ok = ok && Write(folder / "hid", device.hid + "\n") &&
         Write(folder / "modalias", "acpi:" + device.hid + ":" + device.compatible + "\n");
  if (!device.uid.empty()) ok = ok && Write(folder / "uid", device.uid + "\n");
  if (!device.status.empty()) ok = ok && Write(folder / "status", device.status + "\n");
  ok = ok && Link(folder, root_ / "sys/bus/acpi/devices" / device.name);
  fs::path driver;
  if (ok && !device.driver.empty())
    ok = DriverFolder(root_, "acpi", device.driver, driver) && Link(driver, folder / "driver");
  // The physical node folder is created from the given path below sys/devices and linked as
  // physical_node. It may get its own driver on the pnp bus.
  if (ok && !device.physicalNode.empty()) {
    const fs::path node = root_ / "sys/devices" / device.physicalNode;
    std::error_code ec;
    fs::create_directories(node, ec);
    ok = Link(node, folder / "physical_node");
    if (ok && !device.nodeDriver.empty())
      ok = DriverFolder(root_, "pnp", device.nodeDriver, driver) && Link(driver, node / "driver");
  }
  return ok;
}

// The folder a bus entry links to.
static bool Resolve(const fs::path& link, fs::path& folder) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return false;
  // The relative target is resolved against the link's folder; lexically_normal removes the ..
  // steps without touching the file system.
  folder = (link.parent_path() / target).lexically_normal();
  return true;
}

// A bitmap of the given bits as the kernel prints one: 64-bit words, highest first.
static std::string Bitmap(const std::vector<unsigned>& bits) {
  unsigned top = 0;
  for (unsigned bit : bits) top = std::max(top, bit / 64);
  std::vector<uint64_t> words(top + 1);
  // Bits {0, 1, 4, 17, 20} fill one word, 0x120013, printed as 120013. Bits 1 to 127 fill two
  // words, printed as ffffffffffffffff fffffffffffffffe. An empty list gives a single 0.
  for (unsigned bit : bits) words[bit / 64] |= uint64_t{1} << (bit % 64);
  std::string text;
  // Counting down puts the highest word first. The test i-- > 0 runs from size-1 to 0 without the
  // unsigned index wrapping in the condition.
  for (size_t i = words.size(); i-- > 0;) {
    char word[24];
    std::snprintf(word, sizeof word, "%llx", static_cast<unsigned long long>(words[i]));
    text += word;
    text += i ? " " : "\n";
  }
  return text;
}

bool SysfsTree::AddHid(const SysfsHidDevice& device) const {
  fs::path interface;
  // The HID device lives inside the USB interface folder reached through its bus link, so AddUsb
  // must have created that interface.
  if (!Resolve(root_ / "sys/bus/usb/devices" / device.interface, interface)) return false;
  char name[32];
  // Four uppercase digits per field: bus 3, vendor 0x046D, product 0xC52B, sequence 1 gives
  // 0003:046D:C52B.0001.
  std::snprintf(name, sizeof name, "%04X:%04X:%04X.%04X", device.bus, device.vendor, device.product, device.sequence);
  const fs::path folder = interface / name;
  char uevent[512];
  // HID_ID widens vendor and product to eight digits. HID_PHYS always names the same host
  // controller address, followed by the interface name.
  std::snprintf(uevent, sizeof uevent, "%s%sHID_ID=%04X:%08X:%08X\nHID_NAME=%s\nHID_PHYS=usb-0000:00:14.0-%s/input0\n"
                "HID_UNIQ=\nMODALIAS=hid:b%04Xg0001v%08Xp%08X\n",
                device.driver.empty() ? "" : "DRIVER=", device.driver.empty() ? "" : (device.driver + "\n").c_str(),
                device.bus, device.vendor, device.product, device.name.c_str(), device.interface.c_str(), device.bus,
                device.vendor, device.product);
  bool ok = Write(folder / "uevent", uevent) && Link(folder, root_ / "sys/bus/hid/devices" / name);
  fs::path driver;
  if (ok && !device.driver.empty()) ok = DriverFolder(root_, "hid", device.driver, driver) && Link(driver, folder / "driver");
  // Input devices are numbered across the machine.
  std::error_code ec;
  unsigned inputNumber = 0;
  // Counts the entries already in sys/class/input (none if the folder is missing) and numbers new
  // inputs after them. On a fresh tree the first input is input1, and a second HID device
  // continues the sequence.
  for (fs::directory_iterator at(root_ / "sys/class/input", ec), end; !ec && at != end; at.increment(ec)) ++inputNumber;
  for (SysfsInputKind kind : device.inputs) {
    const fs::path input = folder / "input" / ("input" + std::to_string(++inputNumber));
    std::vector<unsigned> events, keys, motion;
    switch (kind) {
      case SysfsInputKind::Keyboard:
        events = {0, 1, 4, 17, 20};  // SYN, KEY, MSC, LED, REP
        // Keys 1 to 127 span two 64-bit words of the key bitmap.
        for (unsigned code = 1; code < 128; ++code) keys.push_back(code);
        break;
      case SysfsInputKind::Mouse:
        events = {0, 1, 2, 4};  // SYN, KEY, REL, MSC
        keys = {0x110, 0x111, 0x112, 0x113, 0x114};
        motion = {0, 1, 6, 8, 11, 12};
        break;
      case SysfsInputKind::ConsumerControl:
        events = {0, 1, 3, 4};  // SYN, KEY, ABS, MSC
        keys = {113, 114, 115, 163, 164, 165, 0x240};
        break;
    }
    // Each input folder is linked from sys/class/input, which is what the next AddHid counts.
    ok = ok && Write(input / "name", device.name + "\n") && Write(input / "capabilities/ev", Bitmap(events)) &&
         Write(input / "capabilities/key", keys.empty() ? "0\n" : Bitmap(keys)) &&
         Write(input / "capabilities/rel", motion.empty() ? "0\n" : Bitmap(motion)) &&
         Link(input, root_ / "sys/class/input" / input.filename());
  }
  return ok;
}

bool SysfsTree::AddHdaCodec(const SysfsHdaCodec& codec) const {
  fs::path controller;
  // Codecs sit inside their controller's PCI folder, found through the bus link AddPci made.
  if (!Resolve(root_ / "sys/bus/pci/devices" / codec.controller, controller)) return false;
  const fs::path folder = controller / codec.name;
  char text[160];
  std::snprintf(text, sizeof text, "%s%sMODALIAS=hdaudio:v%08Xr%08Xa01\n", codec.driver.empty() ? "" : "DRIVER=",
                codec.driver.empty() ? "" : (codec.driver + "\n").c_str(), codec.vendorId, codec.revisionId);
  // revision_id is written with six digits while vendor_id and subsystem_id get eight.
  bool ok = Write(folder / "uevent", text) && Write(folder / "vendor_id", Hex(codec.vendorId, 8, true)) &&
            Write(folder / "subsystem_id", Hex(codec.subsystemId, 8, true)) &&
            Write(folder / "revision_id", Hex(codec.revisionId, 6, true)) &&
            Write(folder / "vendor_name", codec.vendorName + "\n") && Write(folder / "chip_name", codec.chipName + "\n");
  // afg and mfg are written only when given.
  if (!codec.afg.empty()) ok = ok && Write(folder / "afg", codec.afg + "\n");
  if (!codec.mfg.empty()) ok = ok && Write(folder / "mfg", codec.mfg + "\n");
  ok = ok && Link(folder, root_ / "sys/bus/hdaudio/devices" / codec.name);
  fs::path driver;
  if (ok && !codec.driver.empty())
    ok = DriverFolder(root_, "hdaudio", codec.driver, driver) && Link(driver, folder / "driver");
  return ok;
}

bool SysfsTree::WriteIds(const std::string& pciIds, const std::string& usbIds) const {
  return Write(root_ / "usr/share/misc/pci.ids", pciIds) && Write(root_ / "usr/share/misc/usb.ids", usbIds);
}

bool WriteGeneratedSysfsTree(const fs::path& root, uint32_t deviceCount) {
  SysfsTree tree(root);
  bool ok = tree.WriteKernel("6.1.0-18-amd64", "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org) "
                                                "(gcc-12 (Debian 12.2.0-14) 12.2.0) #1 SMP PREEMPT_DYNAMIC "
                                                "Debian 6.1.76-1 (2024-02-01)") &&
            tree.WriteModule("e1000e", "3.2.6-k") &&
            tree.WriteIds("8086  Intel Corporation\n\t100e  82540EM Gigabit Ethernet Controller\n"
                          "\t1e31  7 Series/C210 Series Chipset Family USB xHCI Host Controller\n"
                          "10ec  Realtek Semiconductor Co., Ltd.\n\t8168  RTL8111/8168 PCI Express Gigabit Ethernet controller\n"
                          "C 02  Network controller\n\t00  Ethernet controller\n",
                          "046d  Logitech, Inc.\n\tc52b  Unifying Receiver\n"
                          "C 03  Human Interface Device\n\t01  Boot Interface Subclass\n\t\t01  Keyboard\n");
  struct Kind {
    uint16_t vendor, device;
    uint32_t classCode;
    const char* driver;
  };
  static const Kind kinds[] = {{0x8086, 0x100E, 0x020000, "e1000e"}, {0x10EC, 0x8168, 0x020000, "r8169"},
                               {0x10DE, 0x1C82, 0x030000, "nouveau"}, {0x8086, 0x1E31, 0x0C0330, "xhci_hcd"},
                               {0x1002, 0xAAF0, 0x040300, "snd_hda_intel"}, {0x144D, 0xA808, 0x010802, "nvme"},
                               {0x8086, 0x1E22, 0x0C0500, "i801_smbus"}, {0x1B21, 0x0612, 0x010601, "ahci"}};
  // The controller the USB devices hang on.
  const uint32_t usbDevices = deviceCount / 8 / 4;  // an eighth of the nodes, four nodes each
  // For 4096 nodes, usbDevices is 4096/8/4 = 128, taking 512 nodes, which leaves 3584 PCI
  // functions. pciCount is positive for any non-zero count, so the check below fails only for
  // zero.
  const uint32_t pciCount = deviceCount - usbDevices * 4;
  ok = ok && pciCount > 0;
  // The loop stops at the first failed device.
  for (uint32_t i = 0; ok && i < pciCount; ++i) {
    // Kinds cycle every eight functions, so the xHCI kind lands at i = 3, slot 0000:00:00.3.
    // Whenever USB devices exist (32 or more nodes), at least 28 PCI functions are written first.
    const Kind& kind = kinds[i % (sizeof kinds / sizeof kinds[0])];
    char slot[32];
    // i = 300 gives bus 1, device 5, function 4, which is slot 0000:01:05.4.
    uint32_t bus = i / 256, dev = (i / 8) % 32, fn = i % 8;
    std::snprintf(slot, sizeof slot, "0000:%02x:%02x.%x", bus, dev, fn);
    SysfsPciDevice device;
    device.slot = slot;
    device.vendor = kind.vendor;
    device.device = kind.device;
    // Every third function has no subsystem IDs.
    device.subVendor = i % 3 == 0 ? 0 : 0x17AA;
    device.subDevice = i % 3 == 0 ? 0 : static_cast<uint16_t>(0x2000 + i % 0x1000);
    device.classCode = kind.classCode;
    device.revision = static_cast<uint8_t>(i % 16);
    // Every ninth function, at i = 8, 17 and so on, has no driver.
    device.driver = i % 9 == 8 ? "" : kind.driver;
    ok = tree.AddPci(device);
  }
  for (uint32_t i = 0; ok && i < usbDevices; ++i) {
    SysfsUsbDevice device;
    // The first fifteen devices are 1-1 to 1-15. After that a second port level is added: i = 15
    // is 1-1.2 and i = 20 is 1-6.2, placed below the folder of 1-6.
    device.name = "1-" + std::to_string(1 + i % 15) + (i >= 15 ? "." + std::to_string(1 + i / 15) : std::string());
    device.vendor = 0x046D;
    device.product = 0xC52B;
    device.bcdDevice = 0x1201;
    device.product_text = "USB Receiver";
    device.manufacturer = "Logitech";
    // Only odd-numbered devices get a serial.
    device.serial = i % 2 ? "SN" + std::to_string(i) : "";
    // Three interfaces per device, which with the device itself are the four nodes counted above.
    device.interfaces = {{0, 3, 1, 1, "usbhid", ""}, {1, 3, 1, 2, "usbhid", ""}, {2, 3, 0, 0, "", ""}};
    // Every USB device goes under the xHCI function at 0000:00:00.3 made by the PCI loop.
    ok = tree.AddUsb(device, "0000:00:00.3");
  }
  return ok;
}

}  // namespace samples
