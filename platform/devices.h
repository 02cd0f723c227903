// The device database: device instances (present or not) with their node
// status, registry properties and driver (software) key, and the installed
// device setup classes. It answers what the platform's device installation and
// configuration services answer, with their result kinds.
// State: <machine root>/devices/devices.xml (format in docs/platform.md), read
// whole into a snapshot by every Load(); class icons are image files below
// <machine root>/devices/. Without that file (or when chosen explicitly) the
// snapshot is the running system's, read-only (platform/live_device_source.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid.h"
#include "platform/inf_driver_list.h"
#include "platform/inf_file.h"
#include "platform/inf_file_queue.h"
#include "platform/registry.h"

namespace platform {

// Result of the node status query, numbered as the configuration manager
// numbers its return codes.
enum class ConfigRet : uint32_t {
  Success = 0x00,
  Failure = 0x13,
  NoSuchDevNode = 0x0D,
  NoSuchValue = 0x25,
};

// Device registry properties, numbered as the platform numbers them.
enum class DeviceProperty : uint32_t {
  DeviceDesc = 0x00,
  HardwareId = 0x01,
  CompatibleIds = 0x02,
  Service = 0x04,
  Class = 0x07,
  ClassGuid = 0x08,
  Driver = 0x09,
  Mfg = 0x0B,
  FriendlyName = 0x0C,
  LocationInformation = 0x0D,
};
inline constexpr uint32_t kDevicePropertyCount = 0x0E;

struct DevNodeStatus {
  ConfigRet result = ConfigRet::Failure;
  uint32_t status = 0;   // DN_ flags; 0 unless result is Success
  uint32_t problem = 0;  // CM_PROB_ code; 0 unless result is Success
};

// How a device's node answers the status query.
enum class NodeState : uint8_t {
  Present,     // status and problem as stored
  Absent,      // installed but not present: no such device node
  NoValue,     // the node has no status value
  Unreadable,  // the query fails
};

struct DeviceNode {
  std::u16string instanceId;  // empty when the stored entry lacks one
  NodeState state = NodeState::Present;
  uint32_t status = 0;
  uint32_t problem = 0;
  std::optional<RegValue> properties[kDevicePropertyCount];  // by DeviceProperty number
  bool hasDriverKey = false;
  std::vector<std::pair<std::u16string, RegValue>> driverValues;  // driver key values, in file order
};

struct SetupClass {
  Guid guid{};
  std::optional<std::u16string> name;         // the class name; absent when not stored
  std::optional<std::u16string> description;  // absent when not stored
  std::filesystem::path icon;                 // the large icon's image file; empty when none
  bool noUse = false;                         // marked not for use: left out of the class list
};

// One read of the database. Immutable once made, so several threads may query
// one snapshot, and each Load() gives a snapshot of its own.
class DeviceDatabase {
 public:
  // What a read takes in: a class list needs no devices.
  enum class Content { Everything, ClassesOnly };

  // Reads the machine root's database from the selected source: the file
  // <machine root>/devices/devices.xml, or the running system (live source).
  // With the file, a missing or unreadable file, or one that is not
  // well-formed XML, gives an empty database.
  static std::shared_ptr<const DeviceDatabase> Load(Content content = Content::Everything);

  // A database made of records read elsewhere (the live source).
  static std::shared_ptr<const DeviceDatabase> FromRecords(std::vector<DeviceNode> devices,
                                                           std::vector<SetupClass> classes, bool readOnly);

  // True for a snapshot of the running system: nothing may be installed into it.
  bool readOnly() const { return readOnly_; }

  // Parses database text; icon paths are taken relative to `folder`.
  // Malformed entries are skipped or read with defaults (see docs/platform.md).
  static std::shared_ptr<const DeviceDatabase> Parse(std::string_view xml, const std::filesystem::path& folder,
                                                     Content content = Content::Everything);

  // The database file below a machine root.
  static std::filesystem::path FilePath();

  const std::vector<DeviceNode>& devices() const { return devices_; }
  const std::vector<SetupClass>& classes() const { return classes_; }

  // The device with this instance ID (compared without regard to case).
  const DeviceNode* FindDevice(std::u16string_view instanceId) const;
  const SetupClass* FindClass(const Guid& guid) const;

 private:
  std::vector<DeviceNode> devices_;
  std::vector<SetupClass> classes_;
  bool readOnly_ = false;
};

// A device information set: the devices of one selection, enumerated by index.
class DeviceInfoSet {
 public:
  // Every device instance of every setup class, present or not. Never fails
  // for a missing database: the set is then empty.
  static DeviceInfoSet AllClasses();
  // An empty set into which the instance is opened; empty when no device has
  // that instance ID.
  static DeviceInfoSet ForInstance(std::u16string_view instanceId);
  // The same over a snapshot already read.
  static DeviceInfoSet AllClasses(std::shared_ptr<const DeviceDatabase> database);
  static DeviceInfoSet ForInstance(std::shared_ptr<const DeviceDatabase> database, std::u16string_view instanceId);

  // The element at `index`, or null past the end (the enumeration's end).
  const DeviceNode* Element(size_t index) const;
  size_t size() const { return elements_.size(); }

 private:
  std::shared_ptr<const DeviceDatabase> database_;
  std::vector<const DeviceNode*> elements_;
};

// The device instance ID when it fits a buffer of `maxChars` characters
// including the terminator; nothing when it is missing or too long.
std::optional<std::u16string> GetDeviceInstanceId(const DeviceNode& device, size_t maxChars);

// The node status query.
DevNodeStatus GetDevNodeStatus(const DeviceNode& device);

// A registry property with its stored type, or nothing when absent.
const RegValue* GetDeviceProperty(const DeviceNode& device, DeviceProperty property);

// A value of the device's driver key; nothing when the device has no driver
// key or the key lacks the value. Names compare without regard to case.
const RegValue* GetDriverKeyValue(const DeviceNode& device, std::u16string_view name);

// The installed setup classes in database order, leaving out classes marked
// not for use.
std::vector<Guid> InstalledClassGuids(const DeviceDatabase& database);

// The host path of a driver path as a driver key's "InfPath" holds it: a bare
// file name lives in the Windows folder's inf/ subfolder, anything else is a
// Windows-style path (platform/windows_path.h). Nothing for a path that can't
// be placed.
std::optional<std::filesystem::path> InfHostPath(std::u16string_view driverPath);

// A device's compatible-driver list read from one INF (the driver path in the
// install parameters with the single-INF flag; excluded drivers included).
struct DeviceDriverList {
  std::u16string infPath;  // the INF's full Windows-style path
  InfFile inf;
  std::vector<DriverNode> nodes;  // best rank first
};

// Nothing when the INF can't be found or read (`error` then holds the setup
// error number); a list without nodes when no model of the INF matches the
// device's hardware and compatible IDs.
std::optional<DeviceDriverList> BuildDeviceDriverList(const DeviceNode& device, std::u16string_view driverPath,
                                                      uint32_t* error = nullptr);

// The install-device-files step of a node with the file queue switched on: the
// copies it would make, no file touched. Empty when the node's install section
// is missing.
std::vector<QueuedCopy> QueueDeviceInstallFiles(const DeviceDriverList& list, const DriverNode& node);

}  // namespace platform
