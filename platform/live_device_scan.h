// What the bus readers of the live device source share: the system's root, the
// name databases, the kernel's release and build date, the setup classes, and
// the devices found so far. One scan per snapshot, changed on one thread; the
// readers may read files and prepare records on worker threads (ForEachIndex,
// Prepare) and add them on the scan's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/devices.h"
#include "platform/hardware_id_names.h"
#include "platform/sysfs_attributes.h"

namespace platform {

// A setup class as the platform installs it.
struct KnownSetupClass {
  std::u16string_view name;
  std::u16string_view guid;
  std::u16string_view description;
};

// The class of every class name the readers use; "Unknown" is "Other devices".
const KnownSetupClass& SetupClassNamed(std::u16string_view name);
const std::vector<KnownSetupClass>& KnownSetupClasses();

// The kernel driver bound to a device.
struct BoundDriver {
  std::string name;     // the driver's name in sysfs ("virtio-pci", "usbhid")
  std::string version;  // "a.b.c.d" from the module's version, else the kernel's release
};

// One device found by a bus reader.
struct LiveDevice {
  std::string instanceId;
  std::string description;
  std::string manufacturer;
  std::vector<std::string> hardwareIds;
  std::vector<std::string> compatibleIds;
  std::u16string_view setupClass = u"Unknown";
  std::string location;
  std::optional<BoundDriver> driver;
};

class LiveDeviceScan {
 public:
  explicit LiveDeviceScan(std::filesystem::path systemRoot);

  std::filesystem::path Path(std::string_view relative) const { return root_ / relative; }
  HardwareIdNames& PciNames();
  HardwareIdNames& UsbNames();

  // The driver bound to a sysfs device folder, through its "driver" link.
  std::optional<BoundDriver> DriverOf(const std::filesystem::path& deviceFolder);
  // The driver of that name on a bus ("pci"), as a device's uevent names it.
  std::optional<BoundDriver> DriverNamed(std::string_view bus, std::string_view name);

  // Whether an instance ID is still free (compared without regard to case).
  bool IsFree(std::string_view instanceId) const;
  // Adds a device; false (nothing added) when its instance ID is taken or empty.
  bool Add(LiveDevice device);

  // The same in two steps: the record made from a device (on any thread, as
  // it reads nothing the scan changes), then added in the order of the
  // devices (on the scan's thread: instance IDs and driver keys are counted).
  struct PreparedDevice {
    std::string upperId;  // empty: the instance ID can't be used
    const KnownSetupClass* setupClass = nullptr;
    bool hasDriver = false;
    DeviceNode node;
  };
  PreparedDevice Prepare(LiveDevice device) const;
  bool Add(PreparedDevice device);

  // The nodes that devices further down the tree hang on, by sysfs name: a
  // PCI slot's node ("0000:00:1f.3"), and the node that carries a USB
  // interface ("1-2:1.0"): the interface's own in a composite device, else the
  // device's.
  struct UsbFunctionNode {
    std::string instanceId;
    uint16_t revision = 0;                   // the device's bcdDevice
    std::optional<uint8_t> interfaceNumber;  // set when the interface has a node of its own
  };
  void PlacePci(std::string slot, std::string instanceId) { pciNodes_.emplace(std::move(slot), std::move(instanceId)); }
  const std::string* PciNode(const std::string& slot) const;
  void PlaceUsbFunction(std::string interface, UsbFunctionNode node) {
    usbFunctions_.emplace(std::move(interface), std::move(node));
  }
  const UsbFunctionNode* UsbFunction(const std::string& interface) const;

  // Room for `count` more devices, so that adding them doesn't move the records made so far.
  void Reserve(size_t count) { devices_.reserve(devices_.size() + count); }

  std::vector<DeviceNode> TakeDevices() { return std::move(devices_); }

 private:
  std::filesystem::path root_;
  std::optional<HardwareIdNames> pciNames_, usbNames_;
  std::string kernelVersion_;                  // "a.b.c.d" of the running kernel's release
  std::optional<CalendarDate> kernelDate_;     // the kernel's build date
  std::unordered_map<std::string, std::optional<BoundDriver>> drivers_;  // by driver folder
  std::unordered_map<std::string, std::optional<BoundDriver>> driversByName_;  // by "bus/name"
  std::unordered_set<std::string> instanceIds_;  // upper case
  std::unordered_map<std::u16string_view, uint32_t> driverKeys_;  // next driver key number per class
  std::vector<DeviceNode> devices_;
  std::unordered_map<std::string, std::string> pciNodes_;
  std::unordered_map<std::string, UsbFunctionNode> usbFunctions_;

  std::optional<BoundDriver> DriverAt(const std::filesystem::path& driverFolder, std::string name);
};

// The target of a symbolic link; nothing when `path` is not one.
std::optional<std::filesystem::path> ReadLink(const std::filesystem::path& path);

// The same relative to an open folder; nothing when it is no link.
std::optional<std::string> ReadLinkAt(int dirFd, const std::string& relative);

// A folder open for reading the entries below it with the ...At functions,
// so that a reader going through thousands of devices doesn't walk the long
// path from the root each time. fd() is negative when it can't be opened.
class OpenFolder {
 public:
  explicit OpenFolder(const std::filesystem::path& path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Runs work(0) ... work(count - 1), on a few threads when there are many, as
// reading thousands of small sysfs files spends its time waiting on the
// kernel's path lookups one file at a time. Each index runs exactly once; the
// work must touch only what belongs to its index. Returns when all are done;
// an exception of the work is rethrown here.
void ForEachIndex(size_t count, const std::function<void(size_t)>& work);

// The bus readers: each adds the devices of its bus, in the order of their
// sysfs names.
void ReadPciDevices(LiveDeviceScan& scan);
void ReadUsbDevices(LiveDeviceScan& scan);
void ReadBlockDevices(LiveDeviceScan& scan);
void ReadAcpiDevices(LiveDeviceScan& scan);
// These two after the PCI and USB readers: their devices hang on those nodes.
void ReadHidDevices(LiveDeviceScan& scan);
void ReadHdaCodecs(LiveDeviceScan& scan);

// The start of the instance ID of a device below the node `parentId`:
// "N&HASH&0&", one level deeper than the parent ("3&..." gives "4&"; a parent
// whose last part tells no level counts as level `fallbackLevel`).
std::string ChildInstancePrefix(std::string_view parentId, unsigned fallbackLevel);

// The last folder name before the entry a bus link leads to
// ("../../../devices/pci0000:00/0000:00:1f.3/hdaudioC0D0" -> "0000:00:1f.3").
std::string_view ParentFolderName(std::string_view linkTarget);

// A short stable hash of a text, printed as the platform prints the parent
// part of an instance ID ("61AAA01"): upper-case hexadecimal without leading zeros.
std::string InstanceHash(std::string_view text);

// Hexadecimal of a fixed number of digits, upper case.
std::string UpperHex(uint32_t value, int digits);

// The entries of a sysfs folder, sorted by name; empty when it can't be read.
std::vector<std::string> SortedEntries(const std::filesystem::path& folder);

}  // namespace platform
