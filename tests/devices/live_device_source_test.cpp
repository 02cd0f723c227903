// The live device source over generated sysfs trees, the switch that selects
// it, and, on this machine, the PCI devices lspci lists.
#include "platform/live_device_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "platform/live_device_scan.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "samples/tools/sysfs_tree.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// An environment variable set for the life of the object.
class ScopedEnv {
 public:
  // Saves the variable's current value, if it has one, so the destructor can put it back. A null
  // value unsets the variable for the object's life instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Restores the saved value, or unsets the variable when it had none before, so each test leaves
  // the process environment as it found it.
  ~ScopedEnv() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name's characters must outlive the object; every use here
  // passes a string literal.
  const char* name_;
  std::optional<std::string> previous_;
};

// Splits a multi-string property at each NUL into UTF-8 strings. A trailing NUL adds no empty
// entry, because the loop stops once start reaches the end, but two NULs in a row give one. An
// absent property gives an empty vector, which the cases compare with {} for devices without
// compatible IDs.
std::vector<std::string> Strings(const DeviceNode& device, DeviceProperty property) {
  std::vector<std::string> out;
  const RegValue* value = GetDeviceProperty(device, property);
  if (!value) return out;
  std::u16string_view text = value->text;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\0', start);
    if (end == std::u16string_view::npos) end = text.size();
    out.push_back(Utf16ToUtf8(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// Gives "(absent)" for a missing property, so expectations can name absence as a string; the ACPI
// and HID cases compare Service with it to choose the problem code they expect.
std::string Text(const DeviceNode& device, DeviceProperty property) {
  const RegValue* value = GetDeviceProperty(device, property);
  return value ? Utf16ToUtf8(value->text) : std::string("(absent)");
}

// Follows the same "(absent)" rule for a value under the device's driver key, looked up by its
// UTF-16 name.
std::string DriverValue(const DeviceNode& device, std::u16string_view name) {
  const RegValue* value = GetDriverKeyValue(device, name);
  return value ? Utf16ToUtf8(value->text) : std::string("(absent)");
}

// The device whose first hardware ID is `id`; null when none.
const DeviceNode* ByHardwareId(const DeviceDatabase& database, std::string_view id) {
  // Compares only the first hardware ID and returns the first match in database order, so a node
  // whose less specific ID appears later in its list never matches a lookup.
  for (const auto& device : database.devices()) {
    auto ids = Strings(device, DeviceProperty::HardwareId);
    if (!ids.empty() && ids.front() == id) return &device;
  }
  return nullptr;
}

// A small machine: an Intel NIC with subsystem IDs, a bridge and a device
// behind it without subsystem IDs, a device with no driver, one of an unknown
// class, a USB controller with its root hub, a composite USB device with two
// interfaces (one without a driver) and a single-function device with a serial.
class LiveFixture : public ::testing::Test {
 protected:
  // Builds the shared tree under system_ before each test. A fatal ASSERT here stops SetUp, and
  // gtest then skips the test body.
  void SetUp() override {
    samples::SysfsTree tree(system_.path());
    // The kernel version text later gives each driver its date and, for a driver without its own
    // module version, its version.
    ASSERT_TRUE(tree.WriteKernel("6.1.0-18-amd64", "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org) "
                                                   "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"));
    ASSERT_TRUE(tree.WriteModule("e1000e", "3.2.6-k"));
    // The IDs come out in the hardware ID as the tests expect: vendor 0x8086, device 0x1502,
    // subsystem 0x17AA/0x21CE and revision 0x04 give PCI\VEN_8086&DEV_1502&SUBSYS_21CE17AA&REV_04,
    // with the subsystem device written before the subsystem vendor.
    ASSERT_TRUE(tree.AddPci({"0000:00:19.0", 0x8086, 0x1502, 0x17AA, 0x21CE, 0x020000, 0x04, "e1000e", ""}));
    ASSERT_TRUE(tree.AddPci({"0000:00:1c.0", 0x8086, 0x1E10, 0x17AA, 0x21CE, 0x060400, 0xC4, "pcieport", ""}));
    // Zero subsystem IDs, an empty driver and the bridge's slot as its parent: the tests expect
    // SUBSYS_00000000, no driver key and an instance ID one level deeper (4& rather than 3&).
    ASSERT_TRUE(tree.AddPci({"0000:02:00.0", 0x10EC, 0x5289, 0, 0, 0xFF0000, 0x01, "", "0000:00:1c.0"}));
    ASSERT_TRUE(tree.AddPci({"0000:00:1f.3", 0x8086, 0x1E22, 0x17AA, 0x21CE, 0x0C0500, 0x04, "", ""}));
    ASSERT_TRUE(tree.AddPci({"0000:00:14.0", 0x8086, 0x1E31, 0x17AA, 0x21CE, 0x0C0330, 0x04, "xhci_hcd", ""}));
    // The tests find this root hub by a USB\ROOT_HUB20 hardware ID rather than by the VID/PID form
    // the other USB devices use.
    samples::SysfsUsbDevice hub{"usb1", 0x1D6B, 0x0002, 0x0601, 9, 0, 1, "Linux Foundation", "xHCI Host Controller",
                                "0000:00:14.0", " 2.00", {{0, 9, 0, 0, "hub", ""}}};
    ASSERT_TRUE(tree.AddUsb(hub, "0000:00:14.0"));
    // Its two interfaces make this a composite device. Interface 0 has class 3, subclass 1,
    // protocol 1 and a driver; interface 1 has class 0xFF, no driver and its own interface string,
    // which becomes that node's description.
    samples::SysfsUsbDevice receiver{"1-2", 0x046D, 0xC52B, 0x1201, 0, 0, 0, "Logitech", "USB Receiver", "",
                                     " 2.00", {{0, 3, 1, 1, "usbhid", ""}, {1, 0xFF, 0, 0, "", "Vendor tool"}}};
    ASSERT_TRUE(tree.AddUsb(receiver, "0000:00:14.0"));
    // Has a single interface (class 8, subclass 6, protocol 0x50) and a usable serial, so the
    // device node itself carries the interface's class IDs and its instance ID ends with the
    // serial.
    samples::SysfsUsbDevice stick{"1-3", 0x0781, 0x5406, 0x0200, 0, 0, 0, "SanDisk", "Cruzer", "0000161A5ED0B1B9",
                                  " 2.00", {{0, 8, 6, 0x50, "usb-storage", ""}}};
    ASSERT_TRUE(tree.AddUsb(stick, "0000:00:14.0"));
    // The disk added next hangs on this controller's slot; its SCSI address 0:0:1:0 becomes bus 0,
    // target 1, LUN 0 in the location text.
    ASSERT_TRUE(tree.AddPci({"0000:00:1f.2", 0x8086, 0x1E03, 0x17AA, 0x21CE, 0x010601, 0x04, "ahci", ""}));
    ASSERT_TRUE(tree.AddScsiDisk("sda", "0000:00:1f.2", "0:0:1:0", "ATA", "ST3160815AS", "3.AA"));
    // WithIds is virtual and is called in SetUp, after construction, so the subclass's override
    // takes effect; without the ids files, names fall back to generic ones.
    if (WithIds()) {
      // This pci.ids text names the NIC by its subsystem line and the bridge by its device line,
      // and names class 0c subclass 05. The device of that class that has no device line then gets
      // the subclass name.
      ASSERT_TRUE(tree.WriteIds("8086  Intel Corporation\n"
                                "\t1502  82579LM Gigabit Network Connection (Lewisville)\n"
                                "\t\t17aa 21ce  ThinkPad T520\n"
                                "\t1e10  7 Series/C216 Chipset Family PCI Express Root Port 1\n"
                                "C 0c  Serial bus controller\n\t05  SMBus\n",
                                "046d  Logitech, Inc.\n\tc52b  Unifying Receiver\n"));
    }
  }
  // LiveFixtureWithoutIds overrides this to return false.
  virtual bool WithIds() const { return true; }

  // Reads the generated tree directly, without consulting the source switch or VANTRO_ROOT.
  std::shared_ptr<const DeviceDatabase> Read() { return ReadLiveDeviceDatabase(system_.path()); }

  testing_support::TempMachineRoot system_;  // only a temporary folder here: the system's root
  testing_support::TempMachineRoot root_;    // made second: the machine root VANTRO_ROOT names
};

TEST_F(LiveFixture, PciDevicesGiveThePlatformsIdsClassesNamesAndDrivers) {
  auto database = Read();
  // A live database is read-only, unlike one loaded from devices.xml, as the Load test below
  // shows.
  EXPECT_TRUE(database->readOnly());

  const DeviceNode* nic = ByHardwareId(*database, "PCI\\VEN_8086&DEV_1502&SUBSYS_21CE17AA&REV_04");
  ASSERT_NE(nic, nullptr);
  // Hardware IDs run from most to least specific: with subsystem and revision, without the
  // revision, then with the six-digit and then the four-digit class code in place of the
  // subsystem.
  EXPECT_EQ(Strings(*nic, DeviceProperty::HardwareId),
            (std::vector<std::string>{"PCI\\VEN_8086&DEV_1502&SUBSYS_21CE17AA&REV_04",
                                      "PCI\\VEN_8086&DEV_1502&SUBSYS_21CE17AA", "PCI\\VEN_8086&DEV_1502&CC_020000",
                                      "PCI\\VEN_8086&DEV_1502&CC_0200"}));
  // Compatible IDs keep narrowing without the subsystem, ending with the vendor alone and then the
  // bare class codes.
  EXPECT_EQ(Strings(*nic, DeviceProperty::CompatibleIds),
            (std::vector<std::string>{"PCI\\VEN_8086&DEV_1502&REV_04", "PCI\\VEN_8086&DEV_1502",
                                      "PCI\\VEN_8086&CC_020000", "PCI\\VEN_8086&CC_0200", "PCI\\VEN_8086",
                                      "PCI\\CC_020000", "PCI\\CC_0200"}));
  std::string id = Utf16ToUtf8(nic->instanceId);
  // rfind(prefix, 0) == 0 tests whether the ID starts with the prefix. The part after 3& is not
  // fixed, so only the start and the end of the instance ID are checked.
  EXPECT_EQ(id.rfind("PCI\\VEN_8086&DEV_1502&SUBSYS_21CE17AA&REV_04\\3&", 0), 0u) << id;
  // The last byte packs device and function as device << 3 | function: 0x19 << 3 | 0 = 0xC8.
  EXPECT_EQ(id.substr(id.size() - 5), "&0&C8") << id;  // device 0x19, function 0
  EXPECT_EQ(Text(*nic, DeviceProperty::DeviceDesc), "ThinkPad T520");  // the subsystem's name
  EXPECT_EQ(Text(*nic, DeviceProperty::Mfg), "Intel Corporation");
  EXPECT_EQ(Text(*nic, DeviceProperty::ClassGuid), "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(Text(*nic, DeviceProperty::Class), "Net");
  EXPECT_EQ(Text(*nic, DeviceProperty::Service), "e1000e");
  // The location gives slot 0000:00:19.0 in decimal: device 0x19 is 25.
  EXPECT_EQ(Text(*nic, DeviceProperty::LocationInformation), "PCI bus 0, device 25, function 0");
  EXPECT_EQ(GetDevNodeStatus(*nic).result, ConfigRet::Success);
  // The whole status word is pinned, so any change in the status bits set for a started device
  // with a driver shows up here.
  EXPECT_EQ(GetDevNodeStatus(*nic).status, 0x0180200Au);
  EXPECT_EQ(DriverValue(*nic, u"DriverDesc"), "e1000e");
  EXPECT_EQ(DriverValue(*nic, u"ProviderName"), "Linux");
  // The module's "3.2.6-k" loses its suffix and gains a fourth field, as DriverVersionFromText
  // does at the end of this file.
  EXPECT_EQ(DriverValue(*nic, u"DriverVersion"), "3.2.6.0");  // the module's own version
  // Written month-day-year, taken from the build date in the kernel version text, not from the
  // module.
  EXPECT_EQ(DriverValue(*nic, u"DriverDate"), "2-1-2024");     // the kernel's build

  // Behind the bridge, without subsystem IDs, of an unknown class, no driver.
  const DeviceNode* reader = ByHardwareId(*database, "PCI\\VEN_10EC&DEV_5289&SUBSYS_00000000&REV_01");
  ASSERT_NE(reader, nullptr);
  id = Utf16ToUtf8(reader->instanceId);
  // Starts with 4& rather than the NIC's 3& because the device sits one bus level deeper, behind
  // the bridge.
  EXPECT_EQ(id.rfind("PCI\\VEN_10EC&DEV_5289&SUBSYS_00000000&REV_01\\4&", 0), 0u) << id;
  // Class 0xFF0000 gets the class whose GUID the empty-sysfs test below finds with the description
  // "Other devices".
  EXPECT_EQ(Text(*reader, DeviceProperty::ClassGuid), "{4D36E97E-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(Text(*reader, DeviceProperty::DeviceDesc), "PCI Device");
  // With no bound driver the node reports problem 28 and has neither a driver key nor a Service
  // value.
  EXPECT_EQ(GetDevNodeStatus(*reader).problem, 28u);
  EXPECT_FALSE(reader->hasDriverKey);
  EXPECT_EQ(GetDeviceProperty(*reader, DeviceProperty::Service), nullptr);

  // A device pci.ids doesn't name gets its class's name; the bridge its own version.
  const DeviceNode* smbus = ByHardwareId(*database, "PCI\\VEN_8086&DEV_1E22&SUBSYS_21CE17AA&REV_04");
  ASSERT_NE(smbus, nullptr);
  EXPECT_EQ(Text(*smbus, DeviceProperty::DeviceDesc), "SMBus");
  EXPECT_EQ(Text(*smbus, DeviceProperty::Class), "System");
  const DeviceNode* bridge = ByHardwareId(*database, "PCI\\VEN_8086&DEV_1E10&SUBSYS_21CE17AA&REV_C4");
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(DriverValue(*bridge, u"DriverVersion"), "6.1.0.18");  // no module version: the kernel's release
}

TEST_F(LiveFixture, UsbDevicesAndTheInterfacesOfACompositeDevice) {
  auto database = Read();
  // The composite device is found by its VID/PID/REV ID; each of its interfaces adds &MI_nn to
  // that ID.
  const DeviceNode* composite = ByHardwareId(*database, "USB\\VID_046D&PID_C52B&REV_1201");
  ASSERT_NE(composite, nullptr);
  // Device class 0 in the descriptor gives DevClass_00 compatible IDs, ending with USB\COMPOSITE;
  // the node is then described as a composite device of class USB.
  EXPECT_EQ(Strings(*composite, DeviceProperty::CompatibleIds),
            (std::vector<std::string>{"USB\\DevClass_00&SubClass_00&Prot_00", "USB\\DevClass_00&SubClass_00",
                                      "USB\\DevClass_00", "USB\\COMPOSITE"}));
  EXPECT_EQ(Text(*composite, DeviceProperty::DeviceDesc), "USB Composite Device");
  EXPECT_EQ(Text(*composite, DeviceProperty::Class), "USB");
  // With usb.ids present, the manufacturer comes from its vendor line rather than from the
  // device's own string; the test without ids shows the difference.
  EXPECT_EQ(Text(*composite, DeviceProperty::Mfg), "Logitech, Inc.");

  const DeviceNode* keyboard = ByHardwareId(*database, "USB\\VID_046D&PID_C52B&REV_1201&MI_00");
  ASSERT_NE(keyboard, nullptr);
  // An interface's hardware IDs are the device's with &MI_00 appended, first with the revision and
  // then without it.
  EXPECT_EQ(Strings(*keyboard, DeviceProperty::HardwareId),
            (std::vector<std::string>{"USB\\VID_046D&PID_C52B&REV_1201&MI_00", "USB\\VID_046D&PID_C52B&MI_00"}));
  // Compatible IDs come from the interface's class triple, narrowing from class, subclass and
  // protocol down to class alone.
  EXPECT_EQ(Strings(*keyboard, DeviceProperty::CompatibleIds),
            (std::vector<std::string>{"USB\\Class_03&SubClass_01&Prot_01", "USB\\Class_03&SubClass_01",
                                      "USB\\Class_03"}));
  EXPECT_EQ(Text(*keyboard, DeviceProperty::Class), "HIDClass");
  EXPECT_EQ(Text(*keyboard, DeviceProperty::DeviceDesc), "USB Input Device");
  EXPECT_EQ(Text(*keyboard, DeviceProperty::Service), "usbhid");
  // The instance ID uses the ID without the revision and a 6& prefix, deeper than the device the
  // interface belongs to.
  EXPECT_EQ(Utf16ToUtf8(keyboard->instanceId).rfind("USB\\VID_046D&PID_C52B&MI_00\\6&", 0), 0u);

  const DeviceNode* tool = ByHardwareId(*database, "USB\\VID_046D&PID_C52B&REV_1201&MI_01");
  ASSERT_NE(tool, nullptr);
  // With no usb.ids product line and no driver, the interface string from the tree becomes the
  // description and the class is Unknown.
  EXPECT_EQ(Text(*tool, DeviceProperty::DeviceDesc), "Vendor tool");
  EXPECT_EQ(Text(*tool, DeviceProperty::Class), "Unknown");
  EXPECT_EQ(GetDevNodeStatus(*tool).problem, 28u);

  // One function: the device node carries its interface's class and driver;
  // its serial number ends the instance ID.
  const DeviceNode* stick = ByHardwareId(*database, "USB\\VID_0781&PID_5406&REV_0200");
  ASSERT_NE(stick, nullptr);
  // With a usable serial, the instance ID is the revisionless ID plus the serial, with no
  // generated prefix.
  EXPECT_EQ(Utf16ToUtf8(stick->instanceId), "USB\\VID_0781&PID_5406\\0000161A5ED0B1B9");
  EXPECT_EQ(Strings(*stick, DeviceProperty::CompatibleIds),
            (std::vector<std::string>{"USB\\Class_08&SubClass_06&Prot_50", "USB\\Class_08&SubClass_06",
                                      "USB\\Class_08"}));
  EXPECT_EQ(Text(*stick, DeviceProperty::DeviceDesc), "Cruzer");  // usb.ids doesn't know it: the product string
  EXPECT_EQ(Text(*stick, DeviceProperty::Service), "usb-storage");

  // The root hub's ID writes vendor, product and revision without underscores (VID1D6B, PID0002,
  // REV0601).
  const DeviceNode* hub = ByHardwareId(*database, "USB\\ROOT_HUB20&VID1D6B&PID0002&REV0601");
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(Text(*hub, DeviceProperty::DeviceDesc), "USB Root Hub");
  EXPECT_EQ(Text(*hub, DeviceProperty::Service), "hub");
  EXPECT_EQ(database->devices().size(), 12u);  // six PCI functions, hub, composite + 2, stick, disk
}

TEST_F(LiveFixture, AWholeDiskIsADiskDriveAndPartitionsAndLoopDevicesAreLeftOut) {
  auto database = Read();
  const DeviceNode* disk = nullptr;
  for (const auto& device : database->devices())
    if (Text(device, DeviceProperty::Class) == "DiskDrive") disk = disk ? nullptr : &device;
  ASSERT_NE(disk, nullptr);  // exactly one: the partition and the loop device are no drives
  // Vendor and product are padded with underscores to 8 and 16 characters (ATA_____,
  // ST3160815AS_____). The fourth and fifth IDs keep only the first character of the revision
  // 3.AA, and GenDisk ends the list.
  EXPECT_EQ(Strings(*disk, DeviceProperty::HardwareId),
            (std::vector<std::string>{"SCSI\\DiskATA_____ST3160815AS_____3.AA", "SCSI\\DiskATA_____ST3160815AS_____",
                                      "SCSI\\DiskATA_____", "SCSI\\ATA_____ST3160815AS_____3",
                                      "ATA_____ST3160815AS_____3", "GenDisk"}));
  // The instance ID uses the unpadded vendor and product and a 4& prefix.
  EXPECT_EQ(Utf16ToUtf8(disk->instanceId).rfind("SCSI\\Disk&Ven_ATA&Prod_ST3160815AS\\4&", 0), 0u);
  EXPECT_EQ(Text(*disk, DeviceProperty::DeviceDesc), "ATA ST3160815AS SCSI Disk Device");
  EXPECT_EQ(Text(*disk, DeviceProperty::Class), "DiskDrive");
  // The numbers come from the SCSI address 0:0:1:0 given to AddScsiDisk in SetUp.
  EXPECT_EQ(Text(*disk, DeviceProperty::LocationInformation), "Bus Number 0, Target Id 1, LUN 0");
  // Service is sd even though SetUp names no driver for the disk.
  EXPECT_EQ(Text(*disk, DeviceProperty::Service), "sd");
  // Every device's instance ID is checked for a loop device, not just those of the drive class.
  for (const auto& device : database->devices()) EXPECT_EQ(Utf16ToUtf8(device.instanceId).find("loop"), std::string::npos);
}

class LiveFixtureWithoutIds : public LiveFixture {
  // With this false, SetUp skips WriteIds, so every name below comes from fallbacks.
  bool WithIds() const override { return false; }
};

TEST_F(LiveFixtureWithoutIds, MissingIdDatabasesGiveThePlatformsFallbackNames) {
  auto database = Read();
  const DeviceNode* nic = ByHardwareId(*database, "PCI\\VEN_8086&DEV_1502&SUBSYS_21CE17AA&REV_04");
  ASSERT_NE(nic, nullptr);
  // Without pci.ids, the NIC gets the generic PCI description and the standard manufacturer text.
  EXPECT_EQ(Text(*nic, DeviceProperty::DeviceDesc), "PCI Device");
  EXPECT_EQ(Text(*nic, DeviceProperty::Mfg), "(Standard system devices)");
  const DeviceNode* composite = ByHardwareId(*database, "USB\\VID_046D&PID_C52B&REV_1201");
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(Text(*composite, DeviceProperty::Mfg), "Logitech");  // the device's own string
}

TEST_F(LiveFixture, MalformedAttributesLeaveTheDeviceOutWithoutHarmingOthers) {
  // A vendor that isn't hexadecimal, and a class file that is missing.
  testing_support::TempMachineRoot& s = system_;
  s.WriteFile("sys/devices/pci0000:00/0000:00:1a.0/vendor", "0xzz86\n");
  s.WriteFile("sys/devices/pci0000:00/0000:00:1a.0/device", "0x1e2d\n");
  s.WriteFile("sys/devices/pci0000:00/0000:00:1a.0/class", "0x0c0320\n");
  s.WriteFile("sys/devices/pci0000:00/0000:00:1b.0/vendor", "0x8086\n");
  s.WriteFile("sys/devices/pci0000:00/0000:00:1b.0/device", "0x1e20\n");
  // The links are relative: three levels up from sys/bus/pci/devices is sys, so each link resolves
  // to the device directory written above.
  fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:1a.0", s.path() / "sys/bus/pci/devices/0000:00:1a.0");
  fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:1b.0", s.path() / "sys/bus/pci/devices/0000:00:1b.0");
  // A directory whose name is not a PCI slot, holding a valid vendor file; it must be skipped as
  // well.
  s.WriteFile("sys/bus/pci/devices/not-a-slot/vendor", "0x8086\n");
  // Still the fixture's twelve devices: none of the three bad entries adds a node, and none
  // removes another.
  EXPECT_EQ(Read()->devices().size(), 12u);
}

TEST(LiveSource, NoSysfsAtAllIsAMachineWithoutDevicesButWithClasses) {
  testing_support::TempMachineRoot empty;
  // The path does not exist, yet reading succeeds with an empty device list.
  auto database = ReadLiveDeviceDatabase(empty.path() / "nothing");
  EXPECT_TRUE(database->devices().empty());
  // Classes do not depend on the tree: even with no devices, the class that driverless PCI devices
  // get above is found, with its description.
  ASSERT_NE(database->FindClass(*ParseGuid(u"{4D36E97E-E325-11CE-BFC1-08002BE10318}")), nullptr);
  EXPECT_EQ(*database->FindClass(*ParseGuid(u"{4D36E97E-E325-11CE-BFC1-08002BE10318}"))->description, u"Other devices");
}

TEST(LiveSource, TheSwitchChoosesTheSource) {
  testing_support::TempMachineRoot root;
  // Each row sets whether devices/devices.xml exists, the environment value and the registry
  // value, and gives the source expected.
  struct Case {
    bool file;
    const char* env;
    const char* registry;
    DeviceSourceKind expected;
  } cases[] = {
      {false, nullptr, nullptr, DeviceSourceKind::Live},  // no devices.xml: the running system
      {true, nullptr, nullptr, DeviceSourceKind::File},
      {true, "live", nullptr, DeviceSourceKind::Live},
      {false, "FILE", nullptr, DeviceSourceKind::File},
      {true, nullptr, "live", DeviceSourceKind::Live},
      {false, nullptr, "file", DeviceSourceKind::File},
      {true, "file", "live", DeviceSourceKind::File},  // the environment first
      {true, "bogus", "bogus", DeviceSourceKind::File},  // unknown names choose nothing
  };
  for (const auto& c : cases) {
    // Labels failures with the environment value, the registry value and the file's presence, "-"
    // standing for unset.
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + " " + (c.registry ? c.registry : "-") + (c.file ? " file" : ""));
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing, so each row starts without the
    // file.
    fs::remove(root.path() / "devices/devices.xml", ec);
    if (c.file) root.WriteFile("devices/devices.xml", "<DeviceDatabase/>");
    // The registry value is written as .reg text with CRLF line ends under the key shown. An empty
    // registry file clears the previous row's value.
    if (c.registry)
      root.WriteRegistry(std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"DeviceSource\"=\"") +
                         c.registry + "\"\r\n");
    else
      root.WriteRegistry("");
    // Declared inside the loop so the variable is restored at the end of every row; a null env
    // unsets it. The rows show that FILE matches as file does and that the environment wins over
    // the registry.
    ScopedEnv env("VANTRO_DEVICE_SOURCE", c.env);
    EXPECT_EQ(SelectedDeviceSource(), c.expected);
  }
}

TEST_F(LiveFixture, LoadReadsTheLiveRootWhenTheMachineRootHasNoFile) {
  // Clears any source override so the choice falls to the file check, and points the live reader
  // at the fixture's tree.
  ScopedEnv source("VANTRO_DEVICE_SOURCE", nullptr);
  ScopedEnv live("VANTRO_LIVE_ROOT", system_.path().c_str());
  // root_ has no devices.xml yet, so Load reads live: read-only, with the twelve fixture devices.
  auto database = DeviceDatabase::Load();
  EXPECT_TRUE(database->readOnly());
  EXPECT_EQ(database->devices().size(), 12u);
  // Writing the file into root_ makes the next Load choose it. The result is writable and holds
  // only the one device, so Load decides afresh on each call.
  root_.WriteFile("devices/devices.xml", "<DeviceDatabase><Device id=\"ROOT\\X\\0\"/></DeviceDatabase>");
  database = DeviceDatabase::Load();
  EXPECT_FALSE(database->readOnly());
  EXPECT_EQ(database->devices().size(), 1u);
}

TEST(LiveSource, GeneratedTreeOfManyDevicesListsEveryNode) {
  testing_support::TempMachineRoot system;
  // 200 requested and 200 nodes listed: no generated device is dropped or merged.
  ASSERT_TRUE(samples::WriteGeneratedSysfsTree(system.path(), 200));
  auto database = ReadLiveDeviceDatabase(system.path());
  EXPECT_EQ(database->devices().size(), 200u);
}

// The firmware's devices: known IDs under their classes, compatible IDs from
// the module alias, the bound driver on the device or on its physical node;
// Linux's pseudo devices, entries without an ID and absent devices left out.
TEST(LiveSource, AcpiDevicesInThePlatformsForms) {
  testing_support::TempMachineRoot system;
  samples::SysfsTree tree(system.path());
  ASSERT_TRUE(tree.WriteKernel("6.1.0-18-amd64", "Linux version 6.1.0-18-amd64 (2024-02-01)"));
  // Fields seen in the expectations: the second is the ID; the third feeds compatible IDs
  // (PNP0A03: gives ACPI\PNP0A03 and *PNP0A03); the fourth, when set, ends the instance ID; a
  // fifth of 0 marks the device not present; the seventh and eighth are drivers on the device and
  // on its physical node.
  ASSERT_TRUE(tree.AddAcpi({"LNXSYBUS:00", "LNXSYBUS", "", "", "", "", "", ""}));
  ASSERT_TRUE(tree.AddAcpi({"device:00", "", "", "", "", "pci0000:00/0000:00:00.0", "", ""}));
  ASSERT_TRUE(tree.AddAcpi({"PNP0A08:00", "PNP0A08", "PNP0A03:", "0", "", "pci0000:00", "", ""}));
  ASSERT_TRUE(tree.AddAcpi({"PNP0C0C:00", "PNP0C0C", "", "", "15", "", "button", ""}));
  ASSERT_TRUE(tree.AddAcpi({"PNP0501:00", "PNP0501", "", "1", "15", "pnp0/00:00", "", "serial"}));
  ASSERT_TRUE(tree.AddAcpi({"AMZNC10C:00", "AMZNC10C", "VMCLOCK:", "", "", "", "", ""}));
  ASSERT_TRUE(tree.AddAcpi({"PNP0C0A:00", "PNP0C0A", "", "1", "0", "", "battery", ""}));  // not present
  auto database = ReadLiveDeviceDatabase(system.path());
  // Seven entries less three dropped leaves four. ASSERT stops the test before the per-case
  // lookups if the count is off.
  ASSERT_EQ(database->devices().size(), 4u);

  struct Case {
    const char* instancePrefix;
    std::vector<std::string> compatible;
    const char* setupClass;
    const char* description;
    const char* manufacturer;
    const char* service;
  } cases[] = {
      {"ACPI\\PNP0A08\\0", {"ACPI\\PNP0A03", "*PNP0A03"}, "System", "PCI Express Root Complex",
       "(Standard system devices)", "(absent)"},
      {"ACPI\\PNP0C0C\\4&", {}, "System", "ACPI Power Button", "(Standard system devices)", "button"},
      {"ACPI\\PNP0501\\1", {}, "Ports", "Communications Port", "(Standard port types)", "serial"},
      {"ACPI\\AMZNC10C\\4&", {}, "Unknown", "Unknown device", "(Standard system devices)", "(absent)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instancePrefix);
    const DeviceNode* device = nullptr;
    for (const auto& candidate : database->devices())
      if (Utf16ToUtf8(candidate.instanceId).rfind(c.instancePrefix, 0) == 0) device = &candidate;
    ASSERT_NE(device, nullptr);
    // Strips "ACPI\" (five characters) and cuts at the next backslash: "ACPI\PNP0A08\0" gives
    // PNP0A08.
    std::string id = std::string(c.instancePrefix).substr(5);
    id = id.substr(0, id.find('\\'));
    // Each ACPI device has exactly two hardware IDs, the bus form and the star form.
    EXPECT_EQ(Strings(*device, DeviceProperty::HardwareId), (std::vector<std::string>{"ACPI\\" + id, "*" + id}));
    EXPECT_EQ(Strings(*device, DeviceProperty::CompatibleIds), c.compatible);
    EXPECT_EQ(Text(*device, DeviceProperty::Class), c.setupClass);
    EXPECT_EQ(Text(*device, DeviceProperty::DeviceDesc), c.description);
    EXPECT_EQ(Text(*device, DeviceProperty::Mfg), c.manufacturer);
    EXPECT_EQ(Text(*device, DeviceProperty::Service), c.service);
    // Problem 28 goes with exactly the rows that have no driver.
    EXPECT_EQ(GetDevNodeStatus(*device).problem, std::string(c.service) == "(absent)" ? 28u : 0u);
  }
}

// Input devices and sound codecs below their controllers: the HID collections a
// USB HID interface's inputs show (keyboard, mouse, several numbered, none
// known), and HD Audio codecs by the function groups they report.
TEST(LiveSource, HidCollectionsAndHdAudioCodecsBelowTheirControllers) {
  testing_support::TempMachineRoot system;
  samples::SysfsTree tree(system.path());
  ASSERT_TRUE(tree.WriteKernel("6.1.0-18-amd64", "Linux version 6.1.0-18-amd64 (2024-02-01)"));
  // pci.ids knows only vendor 10ec and usb.ids is empty, so the HID names do not come from ids
  // files, and only the first codec's manufacturer comes from pci.ids.
  ASSERT_TRUE(tree.WriteIds("10ec  Realtek Semiconductor Co., Ltd.\n", ""));
  ASSERT_TRUE(tree.AddPci({"0000:00:14.0", 0x8086, 0x1E31, 0x17AA, 0x21CE, 0x0C0330, 0x04, "xhci_hcd", ""}));
  ASSERT_TRUE(tree.AddPci({"0000:00:1b.0", 0x8086, 0x1E20, 0x17AA, 0x21CE, 0x040300, 0x04, "snd_hda_intel", ""}));
  // Three HID interfaces on one receiver: subclass/protocol 1/1, 1/2, and one with both 0.
  samples::SysfsUsbDevice receiver{"1-2", 0x046D, 0xC52B, 0x1201, 0, 0, 0, "Logitech", "USB Receiver", "", " 2.00",
                                   {{0, 3, 1, 1, "usbhid", ""}, {1, 3, 1, 2, "usbhid", ""}, {2, 3, 0, 0, "usbhid", ""}}};
  ASSERT_TRUE(tree.AddUsb(receiver, "0000:00:14.0"));
  samples::SysfsUsbDevice mouse{"1-3", 0x045E, 0x0040, 0x0300, 0, 0, 0, "Microsoft", "Optical Mouse", "", " 2.00",
                                {{0, 3, 1, 2, "usbhid", ""}}};
  ASSERT_TRUE(tree.AddUsb(mouse, "0000:00:14.0"));
  using Kind = samples::SysfsInputKind;
  // Bus 3 hangs the HID node on the USB interface named first. Its inputs' kinds decide the
  // collections and the keyboard or mouse IDs.
  ASSERT_TRUE(tree.AddHid({"1-2:1.0", 3, 0x046D, 0xC52B, 1, "Logitech USB Receiver", "hid-generic", {Kind::Keyboard}}));
  // Four inputs give two collections, the first mouse as Col01 and the keyboard as Col02. The
  // consumer control and the second mouse add none, as the count of five HID nodes shows.
  ASSERT_TRUE(tree.AddHid({"1-2:1.1", 3, 0x046D, 0xC52B, 2, "Logitech USB Receiver Mouse", "hid-generic",
                           {Kind::Mouse, Kind::ConsumerControl, Kind::Keyboard, Kind::Mouse}}));
  // With no inputs and no driver, this gives one HIDClass node with no collection suffix and no
  // compatible IDs.
  ASSERT_TRUE(tree.AddHid({"1-2:1.2", 3, 0x046D, 0xC52B, 3, "Logitech USB Receiver", "", {}}));
  ASSERT_TRUE(tree.AddHid({"1-3:1.0", 3, 0x045E, 0x0040, 4, "Microsoft Optical Mouse", "hid-generic", {Kind::Mouse}}));
  // A Bluetooth HID device has no USB node of the platform's forms to hang on.
  ASSERT_TRUE(tree.AddHid({"1-3:1.0", 5, 0x046D, 0xB01A, 5, "MX Anywhere", "hid-generic", {Kind::Mouse}}));
  // Vendor and device come from the halves of the 32-bit ID (0x10EC0269 gives VEN_10EC, DEV_0269),
  // the subsystem is written whole, and revision 0x100100 shows as REV_1001. In the cases, a
  // nonzero first string of the pair gives FUNC_01, only the second gives FUNC_02, and neither
  // file gives FUNC_01.
  ASSERT_TRUE(tree.AddHdaCodec({"hdaudioC0D0", "0000:00:1b.0", 0x10EC0269, 0x17AA21FA, 0x100100, "0x1", "0x0",
                                "Realtek", "ALC269VC", "snd_hda_codec_realtek"}));
  ASSERT_TRUE(tree.AddHdaCodec({"hdaudioC0D1", "0000:00:1b.0", 0x14F12C06, 0x17AA2114, 0x100000, "0x0", "0x2",
                                "Conexant", "ID 2c06", ""}));
  ASSERT_TRUE(tree.AddHdaCodec({"hdaudioC0D3", "0000:00:1b.0", 0x80862806, 0x80860101, 0x100000, "", "",
                                "Intel", "HDMI", "snd_hda_codec_hdmi"}));
  // An all-ones vendor and empty strings: this codec adds no node, as the count of three codec
  // functions shows.
  ASSERT_TRUE(tree.AddHdaCodec({"hdaudioC0D4", "0000:00:1b.0", 0xFFFFFFFF, 0, 0, "0x1", "0x0", "", "", ""}));
  auto database = ReadLiveDeviceDatabase(system.path());
  // Two PCI functions, the receiver and its three interfaces, the mouse; five
  // HID collections; three codec functions.
  EXPECT_EQ(database->devices().size(), 15u);

  // "(none)" marks a missing parent, so the ASSERT in the loop names which case lost it.
  auto instanceOf = [&](const char* hardwareId) {
    const DeviceNode* device = ByHardwareId(*database, hardwareId);
    return device ? Utf16ToUtf8(device->instanceId) : std::string("(none)");
  };
  const std::string receiverKeys = instanceOf("USB\\VID_046D&PID_C52B&REV_1201&MI_00");
  const std::string receiverMouse = instanceOf("USB\\VID_046D&PID_C52B&REV_1201&MI_01");
  const std::string receiverOther = instanceOf("USB\\VID_046D&PID_C52B&REV_1201&MI_02");
  const std::string mouseNode = instanceOf("USB\\VID_045E&PID_0040&REV_0300");
  const std::string audio = instanceOf("PCI\\VEN_8086&DEV_1E20&SUBSYS_21CE17AA&REV_04");
  struct Case {
    std::vector<std::string> hardwareIds, compatibleIds;
    std::string parent, last;  // the node it hangs on, and its instance ID's last number
    const char* setupClass;
    const char* description;
    const char* manufacturer;
    const char* service;
  } cases[] = {
      {{"HID\\VID_046D&PID_C52B&REV_1201&MI_00", "HID\\VID_046D&PID_C52B&MI_00", "HID\\VID_046D&UP:0001_U:0006"},
       {"HID_DEVICE_SYSTEM_KEYBOARD", "HID_DEVICE_UP:0001_U:0006", "HID_DEVICE"}, receiverKeys, "0000", "Keyboard",
       "HID Keyboard Device", "(Standard keyboards)", "hid-generic"},
      {{"HID\\VID_046D&PID_C52B&REV_1201&MI_01&Col01", "HID\\VID_046D&PID_C52B&MI_01&Col01",
        "HID\\VID_046D&UP:0001_U:0002"},
       {"HID_DEVICE_SYSTEM_MOUSE", "HID_DEVICE_UP:0001_U:0002", "HID_DEVICE"}, receiverMouse, "0000", "Mouse",
       "HID-compliant mouse", "(Standard mouse types)", "hid-generic"},
      {{"HID\\VID_046D&PID_C52B&REV_1201&MI_01&Col02", "HID\\VID_046D&PID_C52B&MI_01&Col02",
        "HID\\VID_046D&UP:0001_U:0006"},
       {"HID_DEVICE_SYSTEM_KEYBOARD", "HID_DEVICE_UP:0001_U:0006", "HID_DEVICE"}, receiverMouse, "0001", "Keyboard",
       "HID Keyboard Device", "(Standard keyboards)", "hid-generic"},
      {{"HID\\VID_046D&PID_C52B&REV_1201&MI_02", "HID\\VID_046D&PID_C52B&MI_02"}, {}, receiverOther, "0000",
       "HIDClass", "HID-compliant device", "(Standard system devices)", "(absent)"},
      // One function: no interface number, the device node is the parent.
      {{"HID\\VID_045E&PID_0040&REV_0300", "HID\\VID_045E&PID_0040", "HID\\VID_045E&UP:0001_U:0002"},
       {"HID_DEVICE_SYSTEM_MOUSE", "HID_DEVICE_UP:0001_U:0002", "HID_DEVICE"}, mouseNode, "0000", "Mouse",
       "HID-compliant mouse", "(Standard mouse types)", "hid-generic"},
      {{"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_17AA21FA&REV_1001",
        "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_17AA21FA"},
       {"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&REV_1001", "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269",
        "HDAUDIO\\FUNC_01&VEN_10EC", "HDAUDIO\\FUNC_01"},
       audio, "0001", "MEDIA", "High Definition Audio Device", "Realtek Semiconductor Co., Ltd.",
       "snd_hda_codec_realtek"},
      // A modem function group only: FUNC_02; pci.ids doesn't know the vendor, the codec names it.
      {{"HDAUDIO\\FUNC_02&VEN_14F1&DEV_2C06&SUBSYS_17AA2114&REV_1000",
        "HDAUDIO\\FUNC_02&VEN_14F1&DEV_2C06&SUBSYS_17AA2114"},
       {"HDAUDIO\\FUNC_02&VEN_14F1&DEV_2C06&REV_1000", "HDAUDIO\\FUNC_02&VEN_14F1&DEV_2C06",
        "HDAUDIO\\FUNC_02&VEN_14F1", "HDAUDIO\\FUNC_02"},
       audio, "0102", "Modem", "Modem Device on High Definition Audio Bus", "Conexant", "(absent)"},
      // No function group files: an audio codec.
      {{"HDAUDIO\\FUNC_01&VEN_8086&DEV_2806&SUBSYS_80860101&REV_1000",
        "HDAUDIO\\FUNC_01&VEN_8086&DEV_2806&SUBSYS_80860101"},
       {"HDAUDIO\\FUNC_01&VEN_8086&DEV_2806&REV_1000", "HDAUDIO\\FUNC_01&VEN_8086&DEV_2806",
        "HDAUDIO\\FUNC_01&VEN_8086", "HDAUDIO\\FUNC_01"},
       audio, "0301", "MEDIA", "High Definition Audio Device", "Intel", "snd_hda_codec_hdmi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hardwareIds.front());
    const DeviceNode* device = ByHardwareId(*database, c.hardwareIds.front());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Strings(*device, DeviceProperty::HardwareId), c.hardwareIds);
    EXPECT_EQ(Strings(*device, DeviceProperty::CompatibleIds), c.compatibleIds);
    ASSERT_NE(c.parent, "(none)");
    // Below its parent's node: one level deeper, the parent's hash.
    const std::string& first = c.hardwareIds.front();
    // HID instance IDs use the second, revisionless hardware ID; HD Audio ones use the first, full
    // ID.
    const std::string own = first.rfind("HID", 0) == 0 ? c.hardwareIds[1] : first;
    // For codecs, the last number joins the codec address from the name with the function group:
    // hdaudioC0D1 with FUNC_02 gives 0102, and hdaudioC0D3 with FUNC_01 gives 0301.
    EXPECT_EQ(Utf16ToUtf8(device->instanceId), own + "\\" + ChildInstancePrefix(c.parent, 0) + c.last);
    EXPECT_NE(ChildInstancePrefix(c.parent, 0).rfind("1&", 0), 0u) << c.parent;  // the parent told its level
    EXPECT_EQ(Text(*device, DeviceProperty::Class), c.setupClass);
    EXPECT_EQ(Text(*device, DeviceProperty::DeviceDesc), c.description);
    EXPECT_EQ(Text(*device, DeviceProperty::Mfg), c.manufacturer);
    EXPECT_EQ(Text(*device, DeviceProperty::Service), c.service);
    EXPECT_EQ(GetDevNodeStatus(*device).problem, std::string(c.service) == "(absent)" ? 28u : 0u);
  }
  const DeviceNode* codec = ByHardwareId(*database, "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_17AA21FA&REV_1001");
  ASSERT_NE(codec, nullptr);
  // Pins the location text and the class GUID for an audio codec function.
  EXPECT_EQ(Text(*codec, DeviceProperty::LocationInformation), "Internal High Definition Audio Bus");
  EXPECT_EQ(Text(*codec, DeviceProperty::ClassGuid), "{4D36E96C-E325-11CE-BFC1-08002BE10318}");
}

// Enough slots that they are read and made into records on several threads:
// each record must still be its own slot's, in the order of the slots.
TEST(LiveSource, ATreeReadOnSeveralThreadsKeepsEachSlotsRecordInOrder) {
  testing_support::TempMachineRoot system;
  ASSERT_TRUE(samples::WriteGeneratedSysfsTree(system.path(), 1100));
  auto database = ReadLiveDeviceDatabase(system.path());
  ASSERT_EQ(database->devices().size(), 1100u);
  // The generator's PCI functions, as it makes them (samples/tools/sysfs_tree.cpp).
  struct Kind {
    const char* ids;
    // The generator cycles through these eight, so slot i uses kinds[i % 8].
    const char* driver;
  } kinds[] = {{"VEN_8086&DEV_100E", "e1000e"},   {"VEN_10EC&DEV_8168", "r8169"},
               {"VEN_10DE&DEV_1C82", "nouveau"},  {"VEN_8086&DEV_1E31", "xhci_hcd"},
               {"VEN_1002&DEV_AAF0", "snd_hda_intel"}, {"VEN_144D&DEV_A808", "nvme"},
               {"VEN_8086&DEV_1E22", "i801_smbus"}, {"VEN_1B21&DEV_0612", "ahci"}};
  // Integer arithmetic: 1100 / 8 = 137, / 4 = 34, * 4 = 136, so the first 964 nodes are checked as
  // the generator's PCI functions.
  const uint32_t pciCount = 1100 - 1100 / 8 / 4 * 4;
  for (uint32_t i = 0; i < pciCount; ++i) {
    const DeviceNode& device = database->devices()[i];
    char expected[96], slot[8];
    std::snprintf(expected, sizeof expected, "PCI\\%s&SUBSYS_%s&REV_%02X", kinds[i % 8].ids,
                  i % 3 == 0 ? "00000000" : (UpperHex(0x2000 + i % 0x1000, 4) + "17AA").c_str(), i % 16);
    // Packs device and function as in the fixture: i = 9 gives ((9 / 8) % 32) << 3 | 1 = 0x09, so
    // "&0&09".
    std::snprintf(slot, sizeof slot, "&0&%02X", ((i / 8) % 32) << 3 | i % 8);
    SCOPED_TRACE(i);
    // ASSERT stops at the first slot whose record is out of order, rather than reporting every
    // later one.
    ASSERT_EQ(Strings(device, DeviceProperty::HardwareId).front(), expected);
    std::string id = Utf16ToUtf8(device.instanceId);
    EXPECT_EQ(id.substr(id.size() - 5), slot) << id;
    // Slots with i % 9 == 8 (for example i = 8) have no driver.
    EXPECT_EQ(Text(device, DeviceProperty::Service), i % 9 == 8 ? "(absent)" : kinds[i % 8].driver);
  }
}

TEST(LiveSource, ForEachIndexRunsEachIndexOnceAndPassesOnAFailure) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{255}, size_t{5000}}) {
    SCOPED_TRACE(count);
    // The counters are atomic because the callback may run for several indices at once; each must
    // end at exactly one. A count of 0 checks that nothing runs at all.
    std::vector<std::atomic<int>> runs(count);
    ForEachIndex(count, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  }
  // An exception thrown for one index reaches the caller of ForEachIndex and is not lost on
  // another thread.
  EXPECT_THROW(ForEachIndex(5000,
                            [](size_t i) {
                              if (i == 4321) throw std::runtime_error("unreadable");
                            }),
               std::runtime_error);
}

// Every PCI device lspci lists on this machine, with its IDs, its place and its driver.
TEST(LiveSource, ThisMachinesPciDevicesMatchLspci) {
  std::error_code ec;
  // Skips rather than fails on machines without sysfs PCI or without lspci.
  if (!fs::exists("/sys/bus/pci/devices", ec)) GTEST_SKIP() << "no /sys/bus/pci on this machine";
  // -vmm prints "Key:<tab>value" blocks separated by blank lines, -n prints numeric IDs, -D puts
  // the domain in Slot, and -k adds the kernel driver; stderr is discarded.
  auto listing = testing_support::RunCommand("lspci -vmmnD -k 2>/dev/null");
  if (listing.status != 0) GTEST_SKIP() << "lspci (Debian's pciutils) is not installed";
  auto database = ReadLiveDeviceDatabase("/");

  // The extra newline guarantees an empty last line, so the final block is checked too.
  std::istringstream in(listing.output + "\n");
  std::map<std::string, std::string> block;
  std::string line;
  int compared = 0;
  auto check = [&] {
    if (!block.count("Slot")) return;
    // lspci leaves out the Rev and subsystem lines when a device has none; the platform form then
    // uses 00 and 0000.
    std::string rev = block.count("Rev") ? block["Rev"] : "00";
    std::string sv = block.count("SVendor") ? block["SVendor"] : "0000";
    std::string sd = block.count("SDevice") ? block["SDevice"] : "0000";
    // SUBSYS puts the subsystem device before the subsystem vendor, as in the fixture
    // (0x17AA/0x21CE gives 21CE17AA), and the result is uppercased.
    std::string expected = "PCI\\VEN_" + block["Vendor"] + "&DEV_" + block["Device"] + "&SUBSYS_" + sd + sv + "&REV_" + rev;
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SCOPED_TRACE(block["Slot"] + " " + expected);
    const DeviceNode* device = ByHardwareId(*database, expected);
    ASSERT_NE(device, nullptr);
    auto ids = Strings(*device, DeviceProperty::HardwareId);
    // Has the same four IDs as the fixture's NIC; the last carries the four-digit class code that
    // lspci -n prints as Class.
    ASSERT_EQ(ids.size(), 4u);
    std::string cls = block["Class"];
    for (char& c : cls) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(ids[3].find("&CC_" + cls), std::string::npos) << ids[3];
    unsigned bus = 0, dev = 0, fn = 0;
    // %*x skips the domain. Bus, device and function are hex in the slot but appear in decimal in
    // the location.
    ASSERT_EQ(std::sscanf(block["Slot"].c_str(), "%*x:%x:%x.%x", &bus, &dev, &fn), 3);
    EXPECT_EQ(Text(*device, DeviceProperty::LocationInformation),
              "PCI bus " + std::to_string(bus) + ", device " + std::to_string(dev) + ", function " + std::to_string(fn));
    // A device that lspci lists without a driver must have no driver key at all.
    if (block.count("Driver"))
      EXPECT_EQ(Text(*device, DeviceProperty::Service), block["Driver"]);
    else
      EXPECT_FALSE(device->hasDriverKey);
    ++compared;
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      check();
      block.clear();
      continue;
    }
    // Lines without ":\t" are ignored, and the key is everything before it.
    size_t tab = line.find(":\t");
    if (tab != std::string::npos) block[line.substr(0, tab)] = line.substr(tab + 2);
  }
  // Guards against output that parsed into no blocks, which would otherwise pass without checking
  // anything.
  EXPECT_GT(compared, 0);
}

}  // namespace

namespace {

TEST(SysfsAttributes, NumbersTextsDatesAndVersionsReadAsTheKernelWritesThem) {
  // The second argument is the most hex digits allowed, so 0x18086, with five, fails at 4. A 0x
  // prefix and a trailing newline are accepted.
  EXPECT_EQ(platform::ParseSysfsHex("0x8086\n", 4), 0x8086u);
  EXPECT_EQ(platform::ParseSysfsHex("1d6b\n", 4), 0x1D6Bu);
  EXPECT_EQ(platform::ParseSysfsHex("0x0c0330\n", 6), 0x0C0330u);
  for (const char* bad : {"", "0x", "0x18086\n", "80 86", "zz", "0x-1"}) EXPECT_FALSE(platform::ParseSysfsHex(bad, 4)) << bad;
  // Surrounding blanks and the newline are accepted; any non-digit makes the parse fail.
  EXPECT_EQ(platform::ParseSysfsDecimal(" 2\n"), 2u);
  EXPECT_FALSE(platform::ParseSysfsDecimal("2a"));
  // Only the first line counts, with blanks trimmed.
  EXPECT_EQ(platform::SysfsText("  USB Receiver \nsecond line"), "USB Receiver");
  EXPECT_EQ(platform::SysfsText("a\x01" "b\xff\xfe" "c"), "abc");  // control bytes and broken UTF-8 dropped
  // A limit of 4 bytes would split the second three-byte character, so the text is cut to the
  // first character's three bytes.
  EXPECT_EQ(platform::SysfsText("\xe4\xb8\xad\xe6\x96\x87", 4), "\xe4\xb8\xad");  // cut at a character boundary
  EXPECT_EQ(platform::UeventValue("DRIVER=e1000e\nPCI_ID=8086:1502\n", "PCI_ID"), "8086:1502");
  // The key must match whole: a longer key on either side is no match.
  EXPECT_FALSE(platform::UeventValue("XPCI_ID=1\nPCI_IDS=2\n", "PCI_ID"));
  uint32_t numbers[3] = {};
  // A width selects hex with at most that many digits, so 4 reads 46d/c52b/1201 as hex, while 0
  // reads decimal, so 239 becomes 0xEF.
  ASSERT_TRUE(platform::ParseUeventNumbers("46d/c52b/1201", 4, numbers));  // a USB device's PRODUCT
  EXPECT_EQ((std::tuple<uint32_t, uint32_t, uint32_t>{numbers[0], numbers[1], numbers[2]}),
            (std::tuple<uint32_t, uint32_t, uint32_t>{0x046D, 0xC52B, 0x1201}));
  ASSERT_TRUE(platform::ParseUeventNumbers("239/2/1", 0, numbers));  // TYPE, INTERFACE: decimal
  EXPECT_EQ(numbers[0], 0xEFu);
  // Exactly three non-empty fields without blanks are required; 12345 is too wide at width 4, and
  // 256/0/0 fails in decimal.
  for (const char* bad : {"", "1/2", "1/2/3/4", "1//3", "256/0/0", "1/2/ 3", "12345/1/1"})
    EXPECT_FALSE(platform::ParseUeventNumbers(std::string_view(bad), std::string_view(bad) == "12345/1/1" ? 4 : 0,
                                              numbers))
        << bad;
  EXPECT_FALSE(platform::ParseUeventNumbers(std::nullopt, 4, numbers));
  struct HidIdCase {
    const char* text;
    bool valid;
    uint16_t bus, vendor, product;
  } hidIds[] = {
      {"0003:0000046D:0000C52B", true, 3, 0x046D, 0xC52B},
      {"0018:000004F3:00003056", true, 0x18, 0x04F3, 0x3056},
      {"0003:0001046D:0000C52B", false, 0, 0, 0},  // wider than four digits
      {"0003:0000046D", false, 0, 0, 0},
      {"0003::0000C52B", false, 0, 0, 0},
      {"0003:0000046D:0000C52B:1", false, 0, 0, 0},
      {"0003:0x00046D:0000C52B", false, 0, 0, 0},
      {"0003: 000046D:0000C52B", false, 0, 0, 0},
  };
  for (const auto& c : hidIds) {
    SCOPED_TRACE(c.text);
    // Bus, vendor and product must be hex fields of four and eight digits whose values fit 16
    // bits. A 0x or a blank inside a field, or a missing or extra field, makes the parse fail.
    auto id = platform::ParseHidId(std::string_view(c.text));
    ASSERT_EQ(id.has_value(), c.valid);
    if (id) {
      EXPECT_EQ((std::tuple<int, int, int>{id->bus, id->vendor, id->product}),
                (std::tuple<int, int, int>{c.bus, c.vendor, c.product}));
    }
  }
  EXPECT_FALSE(platform::ParseHidId(std::nullopt));
  // Bits of a capability bitmap: words of 64 bits, the highest first.
  struct BitCase {
    const char* text;
    unsigned bit;
    bool set;
  } bits[] = {
      {"120013\n", 1, true},  {"120013\n", 2, false}, {"120013\n", 20, true},  {"120013\n", 64, false},
      {"10000 0 0 0 0\n", 0x110, true}, {"10000 0 0 0 0\n", 0x10, false},
      {"1 fffffffffffffffe\n", 63, true}, {"1 fffffffffffffffe\n", 64, true}, {"1 fffffffffffffffe\n", 0, false},
      {"1 ffffffffffffffffe\n", 1, false},  // a word of more than 64 bits
      {"1  2", 1, false}, {"zz", 0, false}, {"", 0, false}, {"0", 5000, false},
  };
  // "120013" has bits 0, 1, 4, 17 and 20 set. With five words, the first covers bits 256 to 319,
  // so its 0x10000 (bit 16) is bit 272 = 0x110. In "1 fffffffffffffffe", bit 64 comes from the
  // first word and bit 0 is clear. A double blank, an over-wide word or non-hex text gives false.
  for (const auto& c : bits) EXPECT_EQ(platform::SysfsBitmapHas(c.text, c.bit), c.set) << c.text << " bit " << c.bit;
  // The accepted IDs are three or four capitals followed by four hex digits. Lowercase, a non-hex
  // digit, and too short or too long an ID are refused.
  for (const char* id : {"PNP0A08", "ACPI0003", "AMZNC10C"}) EXPECT_TRUE(platform::IsAcpiId(id)) << id;
  for (const char* bad : {"", "PNP0A0", "pnp0a08", "PNP0A0G", "ACPI00030", "PNP 0A0"})
    EXPECT_FALSE(platform::IsAcpiId(bad)) << bad;

  struct DateCase {
    const char* text;
    int year, month, day;  // 0: no date
  } dates[] = {
      {"Linux version 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)", 2024, 2, 1},
      {"Linux version 6.5.0 #50-Ubuntu SMP PREEMPT_DYNAMIC Thu Jan  4 10:01:02 UTC 2024", 2024, 1, 4},
      {"Linux version 6.18.44 (builder@host) #1 SMP PREEMPT_DYNAMIC @1700000000", 2023, 11, 14},
      {"Linux version 6.1.0 (2024-13-01) #1", 0, 0, 0},  // month 13
      {"Linux version 6.1.0 #1 Feb 30 10:00:00 UTC 2024", 0, 0, 0},
      {"no date at all", 0, 0, 0},
  };
  for (const auto& c : dates) {
    SCOPED_TRACE(c.text);
    // Three forms are read: a (YYYY-MM-DD) group, a month-name date with the year after the time,
    // and @ followed by Unix seconds. Impossible dates, such as month 13 or February 30, give no
    // date.
    auto date = platform::ParseKernelBuildDate(c.text);
    ASSERT_EQ(date.has_value(), c.year != 0);
    if (date) {
      EXPECT_EQ((std::tuple<int, int, int>{date->year, date->month, date->day}),
                (std::tuple<int, int, int>{c.year, c.month, c.day}));
    }
  }
  // A suffix after a dash is dropped unless it is numeric, in which case it joins as a further
  // field. A leading v is dropped, each field keeps at most its first four digits without leading
  // zeros, and short versions are padded to four fields.
  EXPECT_EQ(platform::DriverVersionFromText("1.0.2.0-k"), "1.0.2.0");
  EXPECT_EQ(platform::DriverVersionFromText("6.1.0-18-amd64"), "6.1.0.18");
  EXPECT_EQ(platform::DriverVersionFromText("v2.123456.007"), "2.1234.7.0");
  EXPECT_FALSE(platform::DriverVersionFromText("none"));
  EXPECT_TRUE(platform::IsUsableSerial("0000161A5ED0B1B9"));
  // A serial must be non-empty and free of blanks, commas, backslashes and control characters such
  // as DEL.
  for (const char* bad : {"", "has blank", "a,b", "a\\b", "\x7f"}) EXPECT_FALSE(platform::IsUsableSerial(bad)) << bad;
}

}  // namespace
