// The device database over its XML file: read whole into an immutable
// snapshot, queried through the small set of calls the device library makes.
#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/devices.h"
#include "platform/folders.h"
#include "platform/live_device_source.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace platform {
namespace {

// Maps one child element of <Device> to its property slot, and to the type it takes when the
// element has no type attribute.
struct PropertyName {
  std::string_view element;
  DeviceProperty property;
  RegType defaultType;
};

// Child elements of <Device>, named as the values of a device's enumeration key.
constexpr PropertyName kPropertyNames[] = {
    {"DeviceDesc", DeviceProperty::DeviceDesc, RegType::String},
    {"HardwareID", DeviceProperty::HardwareId, RegType::MultiString},
    {"CompatibleIDs", DeviceProperty::CompatibleIds, RegType::MultiString},
    {"Service", DeviceProperty::Service, RegType::String},
    {"Class", DeviceProperty::Class, RegType::String},
    {"ClassGUID", DeviceProperty::ClassGuid, RegType::String},
    {"Driver", DeviceProperty::Driver, RegType::String},
    {"Mfg", DeviceProperty::Mfg, RegType::String},
    {"FriendlyName", DeviceProperty::FriendlyName, RegType::String},
    {"LocationInformation", DeviceProperty::LocationInformation, RegType::String},
};

// Registry type names as a value element's type attribute spells them. The match is exact and
// case-sensitive, and any other name makes ReadValue reject the element.
std::optional<RegType> TypeFromName(std::string_view name) {
  if (name == "REG_SZ") return RegType::String;
  if (name == "REG_EXPAND_SZ") return RegType::ExpandString;
  if (name == "REG_MULTI_SZ") return RegType::MultiString;
  if (name == "REG_DWORD") return RegType::Dword;
  if (name == "REG_BINARY") return RegType::Binary;
  if (name == "REG_NONE") return RegType::None;
  return std::nullopt;
}

// A number written in decimal or, with 0x, in hexadecimal; nothing when the
// whole text isn't one, or it doesn't fit 32 bits.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  // Text over 20 characters is refused outright, so a value padded with many leading zeros fails
  // even when it is small.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::string copy(text);
  int base = 10;
  const char* start = copy.c_str();
  // The prefix only counts when something follows it: "0x" alone stays in base 10, where strtoull
  // stops at the x and the text is rejected.
  if (copy.size() > 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X')) {
    base = 16;
    start += 2;
  }
  // strtoull would accept leading blanks or a sign. Requiring a digit first rules those out, so "
  // 5", "+5" and "-5" all give nothing.
  if (*start < '0' || (*start > '9' && base == 10) || !std::isxdigit(static_cast<unsigned char>(*start)))
    return std::nullopt;
  char* end = nullptr;
  // errno is cleared so that only an ERANGE from this call is seen.
  errno = 0;
  unsigned long long value = std::strtoull(start, &end, base);
  // All of the text must be consumed and the result must fit 32 bits: "0x100000000" parses but is
  // rejected, and "12ab" stops at the a and is rejected.
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Hexadecimal bytes separated by commas or blanks ("0a,1b" or "0a 1b").
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Separators may appear anywhere and may repeat, while every byte is exactly two digits. So
  // "a,1b" fails on the lone a, and "" or ",," gives an empty byte list rather than nothing.
  while (i < text.size()) {
    char c = text[i];
    if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0) return std::nullopt;
    // Worked: "0a" gives 0*16+10 = 10, and "1b" gives 1*16+11 = 27.
    bytes.push_back(static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    i += 2;
    if (i < text.size() && digit(text[i]) >= 0) return std::nullopt;  // three digits in a row
  }
  return bytes;
}

// Low byte first for each UTF-16 code unit, so u'A' becomes 0x41, 0x00. No terminator is added
// here; callers append their own.
std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// The strings of a multi-string element: its <String> children, or its own
// text as the one string when it has none.
std::u16string MultiStringText(const pugi::xml_node& node) {
  // any separates an element that has <String> children, even empty ones, from one that holds
  // plain text.
  std::u16string text;
  bool any = false;
  for (auto child : node.children("String")) {
    text += Utf8ToUtf16(child.child_value());
    text += u'\0';
    any = true;
  }
  // Without children, empty text gives an empty result rather than one empty string, so the stored
  // value holds only the closing terminator that ReadValue adds.
  if (!any) {
    std::u16string single = Utf8ToUtf16(node.child_value());
    if (!single.empty()) {
      text = std::move(single);
      text += u'\0';
    }
  }
  return text;  // each string followed by its terminator
}

// A value element read with its stored type (the `type` attribute, else the
// default); nothing when it is malformed.
std::optional<RegValue> ReadValue(const pugi::xml_node& node, RegType defaultType) {
  RegType type = defaultType;
  // A type attribute that is present but unknown rejects the element instead of falling back to
  // the default.
  if (auto attribute = node.attribute("type")) {
    auto named = TypeFromName(attribute.value());
    if (!named) return std::nullopt;
    type = *named;
  }
  switch (type) {
    case RegType::String:
      return RegValue::FromString(Utf8ToUtf16(node.child_value()));
    // Kept as raw UTF-16LE bytes with a single two-byte terminator, unlike REG_SZ, which goes
    // through FromString.
    case RegType::ExpandString: {
      auto bytes = Utf16LeBytes(Utf8ToUtf16(node.child_value()));
      bytes.insert(bytes.end(), {0, 0});
      return RegValue::FromRaw(type, std::move(bytes));
    }
    case RegType::MultiString: {
      // Example: children "A" and "B" give the text A\0B\0. With the two bytes below, the bytes
      // end in two zero code units.
      auto bytes = Utf16LeBytes(MultiStringText(node));
      bytes.insert(bytes.end(), {0, 0});  // the list's closing terminator
      return RegValue::FromRaw(type, std::move(bytes));
    }
    case RegType::Dword: {
      // A DWORD whose text is not a number, or is too large for 32 bits, rejects the element.
      auto number = ParseNumber(node.child_value());
      if (!number) return std::nullopt;
      return RegValue::FromDword(*number);
    }
    // REG_BINARY, REG_NONE and any other type take hexadecimal bytes; malformed hex rejects the
    // element.
    default: {
      auto bytes = ParseHexBytes(node.child_value());
      if (!bytes) return std::nullopt;
      return RegValue::FromRaw(type, std::move(*bytes));
    }
  }
}

// Any other text, including a missing state attribute, counts as present.
NodeState ReadState(std::string_view text) {
  if (text == "absent") return NodeState::Absent;
  if (text == "no-status") return NodeState::NoValue;
  if (text == "broken") return NodeState::Unreadable;
  return NodeState::Present;
}

DeviceNode ReadDevice(const pugi::xml_node& node) {
  DeviceNode device;
  device.instanceId = Utf8ToUtf16(node.attribute("id").value());
  device.state = ReadState(node.attribute("state").value());
  // Status and problem are only read for a present node, and become 0 when missing or not a
  // number. Other states leave them at their initial values.
  if (device.state == NodeState::Present) {
    device.status = ParseNumber(node.attribute("status").value()).value_or(0);
    device.problem = ParseNumber(node.attribute("problem").value()).value_or(0);
  }
  pugi::xml_node key;
  for (auto child : node.children()) {
    std::string_view element = child.name();
    if (element == "DriverKey") {
      // Only the first DriverKey element is used; later ones are skipped.
      if (!key) key = child;
      continue;
    }
    // Each child is compared with every known property name; children with other names are
    // ignored.
    for (const auto& name : kPropertyNames) {
      // The slot is indexed by the property's enum value. A malformed first entry leaves the slot
      // empty, so a later entry of the same name can still fill it.
      auto& property = device.properties[static_cast<uint32_t>(name.property)];
      // A property stored twice keeps its first entry.
      if (element == name.element && !property) property = ReadValue(child, name.defaultType);
    }
  }
  // hasDriverKey records that the element exists, even when none of its values turns out usable.
  if (key) {
    device.hasDriverKey = true;
    for (auto value : key.children("Value")) {
      std::u16string valueName = Utf8ToUtf16(value.attribute("name").value());
      // Unnamed values are skipped.
      if (valueName.empty()) continue;
      bool seen = false;
      // Names compare without regard to case, and only against values already kept. A value
      // dropped as malformed therefore does not block a later one of the same name.
      for (const auto& [existing, unused] : device.driverValues) seen = seen || EqualsNoCase(existing, valueName);
      if (seen) continue;  // a key can't hold one name twice: the first entry wins
      // Driver key values without a type attribute are read as REG_SZ.
      if (auto read = ReadValue(value, RegType::String)) device.driverValues.emplace_back(valueName, std::move(*read));
    }
  }
  return device;
}

// The icon's file when its path stays inside the database folder.
std::filesystem::path IconPath(std::string_view relative, const std::filesystem::path& folder) {
  // Worked: "icons/../a.ico" normalizes to "a.ico" inside the folder, while "../a.ico" or an
  // absolute path gives an empty path.
  if (relative.empty()) return {};
  std::filesystem::path path = std::filesystem::path(relative).lexically_normal();
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return {};
  // After normalization, any climb out of the folder starts with "..", so checking the first
  // element is enough.
  if (path.empty() || *path.begin() == "..") return {};
  return folder / path;
}

// A missing attribute and an empty one both count as absent.
std::optional<std::u16string> NonEmptyText(const pugi::xml_attribute& attribute) {
  if (!attribute || !*attribute.value()) return std::nullopt;
  return Utf8ToUtf16(attribute.value());
}

}  // namespace

// The XML file sits in the devices folder under the MachinePath root.
std::filesystem::path DeviceDatabase::FilePath() { return MachinePath("devices") / "devices.xml"; }

std::shared_ptr<const DeviceDatabase> DeviceDatabase::Load(Content content) {
  // With the live source selected, the XML file is never read.
  if (SelectedDeviceSource() == DeviceSourceKind::Live) return ReadLiveDeviceDatabase(LiveSystemRoot(), content);
  auto path = FilePath();
  std::string bytes;
  // A missing or unreadable file gives an empty database, the same as a file with no entries.
  if (!ReadFileWhole(path, bytes)) return std::make_shared<const DeviceDatabase>();
  // Class icons are resolved against the file's own folder.
  return Parse(bytes, path.parent_path(), content);
}

std::shared_ptr<const DeviceDatabase> DeviceDatabase::Parse(std::string_view xml, const std::filesystem::path& folder,
                                                            Content content) {
  auto database = std::make_shared<DeviceDatabase>();
  pugi::xml_document document;
  // A file that isn't well-formed gives an empty database rather than
  // whatever part of it happened to parse.
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return database;
  // A missing root element yields a null node with no children, so the database stays empty.
  auto root = document.child("DeviceDatabase");

  for (auto node : root.children("Class")) {
    auto guid = ParseGuid(Utf8ToUtf16(node.attribute("guid").value()));
    if (!guid || database->FindClass(*guid)) continue;  // no usable key, or a second key of that name
    SetupClass entry;
    entry.guid = *guid;
    entry.name = NonEmptyText(node.attribute("name"));
    entry.description = NonEmptyText(node.attribute("description"));
    entry.icon = IconPath(node.attribute("icon").value(), folder);
    // noUse defaults to false; InstalledClassGuids leaves out the classes that set it.
    entry.noUse = node.attribute("noUse").as_bool(false);
    database->classes_.push_back(std::move(entry));
  }

  // Classes are read first so that this return can skip the device list entirely.
  if (content == Content::ClassesOnly) return database;

  // seen holds upper-cased IDs, so IDs that differ only in case count as repeats and the first one
  // keeps its place.
  std::unordered_set<std::u16string> seen;
  for (auto node : root.children("Device")) {
    DeviceNode device = ReadDevice(node);
    // Instance IDs are unique: a repeated one is a malformed entry.
    if (!device.instanceId.empty() && !seen.insert(ToUpper(device.instanceId)).second) continue;
    // Devices with an empty instance ID are all kept, though FindDevice can never return them.
    database->devices_.push_back(std::move(device));
  }
  return database;
}

// Builds a snapshot from records that are already made. In the code here, this is the only path
// that sets readOnly_.
std::shared_ptr<const DeviceDatabase> DeviceDatabase::FromRecords(std::vector<DeviceNode> devices,
                                                                  std::vector<SetupClass> classes, bool readOnly) {
  auto database = std::make_shared<DeviceDatabase>();
  database->devices_ = std::move(devices);
  database->classes_ = std::move(classes);
  database->readOnly_ = readOnly;
  return database;
}

// A linear, case-insensitive search that returns the first match. The pointer stays valid as long
// as the database does.
const DeviceNode* DeviceDatabase::FindDevice(std::u16string_view instanceId) const {
  for (const auto& device : devices_)
    if (!device.instanceId.empty() && EqualsNoCase(device.instanceId, instanceId)) return &device;
  return nullptr;
}

// GUIDs compare exactly; Parse relies on this to keep only the first class of each GUID.
const SetupClass* DeviceDatabase::FindClass(const Guid& guid) const {
  for (const auto& entry : classes_)
    if (entry.guid == guid) return &entry;
  return nullptr;
}

// Each call loads a fresh snapshot.
DeviceInfoSet DeviceInfoSet::AllClasses() { return AllClasses(DeviceDatabase::Load()); }

DeviceInfoSet DeviceInfoSet::ForInstance(std::u16string_view instanceId) {
  return ForInstance(DeviceDatabase::Load(), instanceId);
}

// The set points into the database's device vector and keeps the database alive through database_,
// so those pointers stay valid for the set's life. The loop runs before the move, and the move
// leaves the pointee in place.
DeviceInfoSet DeviceInfoSet::AllClasses(std::shared_ptr<const DeviceDatabase> database) {
  DeviceInfoSet set;
  set.elements_.reserve(database->devices().size());
  for (const auto& device : database->devices()) set.elements_.push_back(&device);
  set.database_ = std::move(database);
  return set;
}

DeviceInfoSet DeviceInfoSet::ForInstance(std::shared_ptr<const DeviceDatabase> database,
                                         std::u16string_view instanceId) {
  DeviceInfoSet set;
  // When nothing matches, the set is left empty.
  if (const DeviceNode* device = database->FindDevice(instanceId)) set.elements_.push_back(device);
  set.database_ = std::move(database);
  return set;
}

const DeviceNode* DeviceInfoSet::Element(size_t index) const {
  // An out-of-range index gives null instead of failing.
  return index < elements_.size() ? elements_[index] : nullptr;
}

std::optional<std::u16string> GetDeviceInstanceId(const DeviceNode& device, size_t maxChars) {
  // The ID must be shorter than maxChars: with maxChars 10, an ID of 9 characters is returned and
  // one of 10 is not.
  if (device.instanceId.empty() || device.instanceId.size() >= maxChars) return std::nullopt;
  return device.instanceId;
}

DevNodeStatus GetDevNodeStatus(const DeviceNode& device) {
  // Only a present node carries status and problem; each of the other states maps to its own
  // error.
  switch (device.state) {
    case NodeState::Present:
      return {ConfigRet::Success, device.status, device.problem};
    case NodeState::Absent:
      return {ConfigRet::NoSuchDevNode, 0, 0};
    case NodeState::NoValue:
      return {ConfigRet::NoSuchValue, 0, 0};
    case NodeState::Unreadable:
      // Unreadable, like any value outside the enum, falls through to Failure.
      break;
  }
  return {ConfigRet::Failure, 0, 0};
}

const RegValue* GetDeviceProperty(const DeviceNode& device, DeviceProperty property) {
  auto index = static_cast<uint32_t>(property);
  // An out-of-range property index is treated like a missing property.
  if (index >= kDevicePropertyCount || !device.properties[index]) return nullptr;
  return &*device.properties[index];
}

const RegValue* GetDriverKeyValue(const DeviceNode& device, std::u16string_view name) {
  // Lookup is case-insensitive and returns the first match. ReadDevice already keeps at most one
  // value per name.
  if (!device.hasDriverKey) return nullptr;
  for (const auto& [valueName, value] : device.driverValues)
    if (EqualsNoCase(valueName, name)) return &value;
  return nullptr;
}

std::vector<Guid> InstalledClassGuids(const DeviceDatabase& database) {
  std::vector<Guid> guids;
  for (const auto& entry : database.classes())
    if (!entry.noUse) guids.push_back(entry.guid);
  return guids;
}

namespace {

// The strings of a multi-string property; empty when it is absent or of another type.
std::vector<std::u16string> IdList(const DeviceNode& device, DeviceProperty property) {
  std::vector<std::u16string> ids;
  const RegValue* value = GetDeviceProperty(device, property);
  if (!value || value->type != RegType::MultiString) return ids;
  std::u16string_view text = value->text;
  size_t start = 0;
  // Example: A\0B\0\0 gives A and B. An empty string, at the end or in the middle, stops the walk,
  // and text without a final terminator still yields its last string.
  while (start < text.size()) {
    size_t end = text.find(u'\0', start);
    if (end == std::u16string_view::npos) end = text.size();
    if (end == start) break;  // the list's closing terminator
    ids.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return ids;
}

}  // namespace

std::optional<std::filesystem::path> InfHostPath(std::u16string_view driverPath) {
  if (driverPath.empty()) return std::nullopt;
  // A bare name with no separator or drive colon is taken as a file in the machine's Windows inf
  // folder. "." and ".." are refused so that the path can't name that folder or its parent.
  if (driverPath.find_first_of(u"\\/:") == std::u16string_view::npos) {
    if (driverPath == u"." || driverPath == u"..") return std::nullopt;
    return ResolveNoCase(MachinePath("Windows") / "inf" / PathFromUtf16(driverPath));
  }
  // Anything with a separator or a colon goes through the Windows path conversion, which can
  // reject it.
  auto path = FromWindowsPath(driverPath);
  if (!path) return std::nullopt;
  return ResolveNoCase(*path);
}

std::optional<DeviceDriverList> BuildDeviceDriverList(const DeviceNode& device, std::u16string_view driverPath,
                                                      uint32_t* error) {
  auto path = InfHostPath(driverPath);
  if (!path) {
    // error is optional. When it is given, it is set here only for an unusable path; any other
    // failure is left to InfFile::Open.
    if (error) *error = kErrorFileNotFound;
    return std::nullopt;
  }
  auto inf = InfFile::Open(*path, error);
  if (!inf) return std::nullopt;
  // The list keeps the INF's path in Windows form next to the opened file.
  DeviceDriverList list{ToWindowsPath(*path), std::move(*inf), {}};
  // Driver nodes come from matching the device's hardware and compatible IDs against the INF for
  // the running system version.
  list.nodes = BuildCompatibleDriverList(list.inf, IdList(device, DeviceProperty::HardwareId),
                                         IdList(device, DeviceProperty::CompatibleIds), RunningSystemVersion());
  return list;
}

std::vector<QueuedCopy> QueueDeviceInstallFiles(const DeviceDriverList& list, const DriverNode& node) {
  // Without a decorated install section, the queue is empty.
  auto section = DecoratedInstallSection(list.inf, node.installSection);
  if (!section) return {};
  return QueueInstallFiles(list.inf, *section);
}

}  // namespace platform
