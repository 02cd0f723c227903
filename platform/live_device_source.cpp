/*
 * Reads the devices of a running Linux system, or of a folder standing for its root, through sysfs
 * into a read-only device database in Windows form, and picks which device source a machine root
 * uses. A LiveDeviceScan holds what the bus readers share: the kernel's version and build date,
 * fixed at construction, the hardware name databases, loaded on first use, and driver lookups
 * cached together with their misses. Prepare turns each LiveDevice into a DeviceNode with its
 * properties and driver values. Add then rejects a taken instance ID and numbers the driver key
 * within its setup class, so the order of Add calls fixes those numbers.
 */
#include "platform/live_device_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/live_device_scan.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// DN_ flags and CM_PROB_ codes of the node status query.
constexpr uint32_t kStatusStarted = 0x0180200A;  // NT driver, NT enumerator, disableable, started, driver loaded
constexpr uint32_t kStatusNoDriver = 0x01802400;  // NT driver, NT enumerator, disableable, has a problem
constexpr uint32_t kProblemNoDriver = 28;         // CM_PROB_FAILED_INSTALL: the drivers are not installed

constexpr std::u16string_view kStandInKey = u"HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn";

// The value data of a text: UTF-16LE code units.
void AppendUtf16Bytes(std::vector<uint8_t>& bytes, std::u16string_view text) {
  // Grows the vector once, then writes each code unit low byte first: u'A' (0x0041) adds 0x41 then
  // 0x00.
  size_t at = bytes.size();
  bytes.resize(at + text.size() * 2);
  for (char16_t c : text) {
    bytes[at++] = static_cast<uint8_t>(c & 0xFF);
    bytes[at++] = static_cast<uint8_t>(c >> 8);
  }
}

// A REG_SZ value as RegValue::FromString makes it, from text already converted.
RegValue StringValue(std::u16string text) {
  RegValue value;
  value.type = RegType::String;
  value.bytes.reserve(text.size() * 2 + 2);
  AppendUtf16Bytes(value.bytes, text);
  // The two zero bytes are the terminator carried in the data; the text field keeps the string
  // without it.
  value.bytes.push_back(0);
  value.bytes.push_back(0);
  value.text = std::move(text);
  return value;
}

// A REG_MULTI_SZ value as RegValue::FromRaw reads the data of the strings:
// each string and its terminator, one more terminator ending the list; the
// text is the strings separated by NULs, trailing NULs dropped.
RegValue MultiStringValue(const std::vector<std::string>& strings) {
  std::u16string text;
  for (const auto& s : strings) {
    text += Utf8ToUtf16(s);
    text += u'\0';
  }
  // The extra NUL ends the list. For {"a", "b"} the bytes hold a, NUL, b, NUL, NUL (ten bytes) and
  // the text is a, NUL, b. An empty list gives one NUL (two zero bytes) and empty text.
  text += u'\0';
  RegValue value;
  value.type = RegType::MultiString;
  AppendUtf16Bytes(value.bytes, text);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  value.text = std::move(text);
  return value;
}

// Matches without regard to case; any other value gives nothing, so the caller goes on to its next
// setting.
std::optional<DeviceSourceKind> SourceNamed(std::u16string_view name) {
  if (EqualsNoCase(name, u"file")) return DeviceSourceKind::File;
  if (EqualsNoCase(name, u"live")) return DeviceSourceKind::Live;
  return std::nullopt;
}

std::string KernelRelease(const fs::path& root) {
  // A release read from the tree under root wins. uname is asked only when root is the real "/",
  // since for another root it would describe the running kernel rather than that tree.
  if (auto text = ReadSysfsAttribute(root / "proc/sys/kernel/osrelease", "")) {
    std::string release = SysfsText(*text);
    if (!release.empty()) return release;
  }
  if (root == "/") {
    utsname name{};
    if (uname(&name) == 0) return name.release;
  }
  // Empty when neither gives one; the constructor then skips its search for a file date.
  return {};
}

}  // namespace

const std::vector<KnownSetupClass>& KnownSetupClasses() {
  // The name views handed out from here point into this static table, which outlives every scan;
  // the driver-key counters and PreparedDevice::setupClass rely on that.
  static const std::vector<KnownSetupClass> classes = {
      {u"1394", u"{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}", u"IEEE 1394 Bus host controllers"},
      {u"Battery", u"{72631E54-78A4-11D0-BCF7-00AA00B7B32A}", u"Batteries"},
      {u"Bluetooth", u"{E0CBF06C-CD8B-4647-BB8A-263B43F0F974}", u"Bluetooth Radios"},
      {u"CDROM", u"{4D36E965-E325-11CE-BFC1-08002BE10318}", u"DVD/CD-ROM drives"},
      {u"Computer", u"{4D36E966-E325-11CE-BFC1-08002BE10318}", u"Computer"},
      {u"DiskDrive", u"{4D36E967-E325-11CE-BFC1-08002BE10318}", u"Disk drives"},
      {u"Display", u"{4D36E968-E325-11CE-BFC1-08002BE10318}", u"Display adapters"},
      {u"fdc", u"{4D36E969-E325-11CE-BFC1-08002BE10318}", u"Floppy disk controllers"},
      {u"hdc", u"{4D36E96A-E325-11CE-BFC1-08002BE10318}", u"IDE ATA/ATAPI controllers"},
      {u"HIDClass", u"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}", u"Human Interface Devices"},
      {u"Image", u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", u"Imaging devices"},
      {u"Keyboard", u"{4D36E96B-E325-11CE-BFC1-08002BE10318}", u"Keyboards"},
      {u"MEDIA", u"{4D36E96C-E325-11CE-BFC1-08002BE10318}", u"Sound, video and game controllers"},
      {u"Modem", u"{4D36E96D-E325-11CE-BFC1-08002BE10318}", u"Modems"},
      {u"Monitor", u"{4D36E96E-E325-11CE-BFC1-08002BE10318}", u"Monitors"},
      {u"Mouse", u"{4D36E96F-E325-11CE-BFC1-08002BE10318}", u"Mice and other pointing devices"},
      {u"Net", u"{4D36E972-E325-11CE-BFC1-08002BE10318}", u"Network adapters"},
      {u"Ports", u"{4D36E978-E325-11CE-BFC1-08002BE10318}", u"Ports (COM & LPT)"},
      {u"Printer", u"{4D36E979-E325-11CE-BFC1-08002BE10318}", u"Printers"},
      {u"Processor", u"{50127DC3-0F36-415E-A6CC-4CB3BE910B65}", u"Processors"},
      {u"SCSIAdapter", u"{4D36E97B-E325-11CE-BFC1-08002BE10318}", u"SCSI and RAID controllers"},
      {u"SmartCardReader", u"{50DD5230-BA8A-11D1-BF5D-0000F805F530}", u"Smart card readers"},
      {u"System", u"{4D36E97D-E325-11CE-BFC1-08002BE10318}", u"System devices"},
      {u"Unknown", u"{4D36E97E-E325-11CE-BFC1-08002BE10318}", u"Other devices"},
      {u"USB", u"{36FC9E60-C465-11CF-8056-444553540000}", u"Universal Serial Bus controllers"},
  };
  return classes;
}

const KnownSetupClass& SetupClassNamed(std::u16string_view name) {
  const auto& classes = KnownSetupClasses();
  // Names match exactly, case included; a name not in the table falls back to the Unknown class.
  for (const auto& entry : classes)
    if (entry.name == name) return entry;
  for (const auto& entry : classes)
    if (entry.name == u"Unknown") return entry;
  return classes.front();
}

std::string InstanceHash(std::string_view text) {
  uint32_t hash = 2166136261u;  // FNV-1a
  // Hashes the bytes of the text, so a given parent ID always gives the same part. Printed with %X
  // it has up to eight digits and no leading zeros, so its length varies.
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char out[16];
  std::snprintf(out, sizeof out, "%X", hash);
  return out;
}

std::string UpperHex(uint32_t value, int digits) {
  char out[16];
  // Pads with zeros to the given width: UpperHex(0x1F, 4) is "001F"; a wider value keeps all its
  // digits.
  std::snprintf(out, sizeof out, "%0*X", digits, value);
  return out;
}

std::vector<std::string> SortedEntries(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  // Sorted by byte value, so readers add devices in a repeatable order whatever order the
  // directory returns.
  std::sort(names.begin(), names.end());
  return names;
}

// O_DIRECTORY makes a path that is no folder fail, leaving fd_ negative; O_CLOEXEC keeps the
// descriptor out of programs started later.
OpenFolder::OpenFolder(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> ReadLinkAt(int dirFd, const std::string& relative) {
  char target[4096];
  ssize_t length = ::readlinkat(dirFd, relative.c_str(), target, sizeof target);
  // A target that fills the whole buffer may have been cut short, so it is refused along with
  // errors and empty targets.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<size_t>(length));
}

void ForEachIndex(size_t count, const std::function<void(size_t)>& work) {
  // Below a few hundred items starting threads costs more than it saves.
  constexpr size_t kPerThread = 256, kChunk = 32;
  // hardware_concurrency may report 0, which is counted here as one core.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // One thread per 256 items, capped at four and at the core count: 1000 items on eight cores give
  // 1000 / 256 = 3 threads (the caller plus two workers), while 300 items give 1 and run inline.
  const size_t threads = std::min({cores, size_t{4}, count / kPerThread});
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto run = [&] {
    try {
      // Threads claim chunks of 32 indexes from the shared counter, so each index goes to exactly
      // one thread; the counter may run past count, which only ends the loop.
      for (size_t begin; (begin = next.fetch_add(kChunk)) < count;)
        for (size_t i = begin; i < std::min(count, begin + kChunk); ++i) work(i);
    } catch (...) {
      std::lock_guard lock(failureLock);
      // Only the first exception is kept; any that other threads throw later are dropped.
      if (!failure) failure = std::current_exception();
      next = count;  // the others stop at their next chunk
    }
  };
  std::vector<std::thread> workers;
  // The caller's thread works too, so threads - 1 workers are started; if creating one fails,
  // those already started and the caller share the work.
  workers.reserve(threads - 1);
  try {
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(run);
  } catch (const std::system_error&) {
    // No thread to be had: the caller's thread does it all.
  }
  run();
  // Every worker is joined before the rethrow, so no thread still uses work or the locals captured
  // by reference once this returns.
  for (auto& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

LiveDeviceScan::LiveDeviceScan(fs::path systemRoot) : root_(std::move(systemRoot)) {
  const std::string release = KernelRelease(root_);
  kernelVersion_ = DriverVersionFromText(release).value_or("0.0.0.0");
  // When proc/version is missing or gives no date, the file dates below are tried.
  if (auto text = ReadSysfsAttribute(root_ / "proc/version", "")) kernelDate_ = ParseKernelBuildDate(*text);
  // A version text without a date: the day the kernel's modules or image were
  // installed stands for the build's.
  if (!kernelDate_ && !release.empty() && release.find('/') == std::string::npos) {
    // The first of these two paths that passes the checks wins. A release containing '/' was
    // excluded above, so the paths stay inside lib/modules and boot.
    for (const fs::path& file : {root_ / "lib/modules" / release, root_ / "boot" / ("vmlinuz-" + release)}) {
      struct stat info {};
      std::tm utc{};
      // A failed stat, a failed conversion or a year before 1980 moves on to the next file.
      if (::stat(file.c_str(), &info) != 0 || !gmtime_r(&info.st_mtime, &utc) || utc.tm_year + 1900 < 1980) continue;
      kernelDate_ = CalendarDate{static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_mon + 1),
                                 static_cast<uint8_t>(utc.tm_mday)};
      break;
    }
  }
}

HardwareIdNames& LiveDeviceScan::PciNames() {
  // Loaded from the candidate files on the first call and kept for the scan's life.
  if (!pciNames_)
    pciNames_ = HardwareIdNames::Load({root_ / "usr/share/misc/pci.ids", root_ / "usr/share/hwdata/pci.ids"});
  return *pciNames_;
}

HardwareIdNames& LiveDeviceScan::UsbNames() {
  // As PciNames, with a third candidate under var/lib/usbutils.
  if (!usbNames_)
    usbNames_ = HardwareIdNames::Load({root_ / "usr/share/misc/usb.ids", root_ / "usr/share/hwdata/usb.ids",
                                       root_ / "var/lib/usbutils/usb.ids"});
  return *usbNames_;
}

std::optional<fs::path> ReadLink(const fs::path& path) {
  char target[4096];
  ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
  return fs::path(std::string(target, static_cast<size_t>(length)));
}

std::optional<BoundDriver> LiveDeviceScan::DriverOf(const fs::path& deviceFolder) {
  // The link's last part is the driver's name; a missing link, or one without a file name, means
  // no driver.
  auto link = ReadLink(deviceFolder / "driver");
  if (!link || link->filename().empty()) return std::nullopt;
  // The driver's folder, found without following links through the tree.
  fs::path driverFolder = (link->is_absolute() ? *link : (deviceFolder / *link)).lexically_normal();
  // The resolving is purely textual: /sys/devices/pci0000:00/0000:00:1f.3 with
  // ../../../bus/pci/drivers/snd_hda_intel gives /sys/bus/pci/drivers/snd_hda_intel. DriverAt
  // caches under that path, so devices with the same driver share one lookup.
  return DriverAt(driverFolder, link->filename().string());
}

std::optional<BoundDriver> LiveDeviceScan::DriverNamed(std::string_view bus, std::string_view name) {
  // Names that are empty, contain '/' or are dot entries are refused, so the folder built below
  // stays inside sys/bus/<bus>/drivers.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
  std::string key = std::string(bus) + "/" + std::string(name);
  auto cached = driversByName_.find(key);
  // Misses are cached too, so a driver absent from sysfs is looked up only once per bus and name.
  if (cached != driversByName_.end()) return cached->second;
  auto driver = DriverAt(root_ / "sys/bus" / bus / "drivers" / name, std::string(name));
  driversByName_.emplace(std::move(key), driver);
  return driver;
}

std::optional<BoundDriver> LiveDeviceScan::DriverAt(const fs::path& driverFolder, std::string name) {
  auto cached = drivers_.find(driverFolder.string());
  // Results are cached by the driver folder's path, including the answer that there is no driver.
  if (cached != drivers_.end()) return cached->second;

  BoundDriver driver;
  driver.name = SysfsText(name);
  // The module that holds the driver; a driver built into the kernel may name
  // one too (its version file then tells the built-in version).
  std::string module;
  if (auto moduleLink = ReadLink(driverFolder / "module")) module = moduleLink->filename().string();
  // Without a module link, the module name comes from the driver's name: "virtio-pci" becomes
  // "virtio_pci".
  if (module.empty()) {
    module = driver.name;
    std::replace(module.begin(), module.end(), '-', '_');
  }
  std::optional<std::string> version;
  // The same dot and '/' checks keep the path inside sys/module.
  if (!module.empty() && module.find('/') == std::string::npos && module != "." && module != "..")
    if (auto text = ReadSysfsAttribute(root_ / "sys/module" / module, "version"))
      version = DriverVersionFromText(SysfsText(*text));
  // A module with no readable version, or with one DriverVersionFromText can't convert, takes the
  // kernel's version.
  driver.version = version.value_or(kernelVersion_);
  std::optional<BoundDriver> result;
  // An empty name after SysfsText counts as no driver, and that answer is cached like any other.
  if (!driver.name.empty()) result = std::move(driver);
  drivers_.emplace(driverFolder.string(), result);
  return result;
}

const std::string* LiveDeviceScan::PciNode(const std::string& slot) const {
  auto found = pciNodes_.find(slot);
  return found == pciNodes_.end() ? nullptr : &found->second;
}

const LiveDeviceScan::UsbFunctionNode* LiveDeviceScan::UsbFunction(const std::string& interface) const {
  auto found = usbFunctions_.find(interface);
  return found == usbFunctions_.end() ? nullptr : &found->second;
}

std::string ChildInstancePrefix(std::string_view parentId, unsigned fallbackLevel) {
  unsigned level = fallbackLevel;
  // With no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole ID is the last part.
  std::string_view last = parentId.substr(parentId.rfind('\\') + 1);
  size_t amp = last.find('&');
  if (amp >= 1 && amp <= 2)  // "3&...", "12&..."; npos too is past 2
    if (auto parsed = ParseSysfsDecimal(last.substr(0, amp))) level = *parsed;
  // For a parent ending in "3&ABC&0&F8", amp is 1 and the level is 3, giving "4&", the hash of the
  // whole parent ID and "&0&". A last part such as "0000" has no '&' and uses fallbackLevel.
  return std::to_string(level + 1) + "&" + InstanceHash(parentId) + "&0&";
}

std::string_view ParentFolderName(std::string_view linkTarget) {
  size_t last = linkTarget.rfind('/');
  // No slash, or only a leading one, leaves no folder before the last entry.
  if (last == std::string_view::npos || last == 0) return {};
  size_t before = linkTarget.rfind('/', last - 1);
  // With no earlier slash, the name starts at 0: "a/b" gives "a".
  std::string_view name = linkTarget.substr(before == std::string_view::npos ? 0 : before + 1,
                                            last - (before == std::string_view::npos ? 0 : before + 1));
  // Dot entries are not folder names, so they give an empty result.
  return name == "." || name == ".." ? std::string_view() : name;
}

bool LiveDeviceScan::IsFree(std::string_view instanceId) const {
  std::string upper(instanceId);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Only ASCII letters are upper-cased, the same way Prepare stores IDs; an empty ID is never
  // free.
  return !upper.empty() && !instanceIds_.count(upper);
}

bool LiveDeviceScan::Add(LiveDevice live) { return Add(Prepare(std::move(live))); }

LiveDeviceScan::PreparedDevice LiveDeviceScan::Prepare(LiveDevice live) const {
  PreparedDevice prepared;
  // An empty ID, or one of 200 characters or more, leaves upperId empty, and Add then refuses the
  // record.
  if (live.instanceId.empty() || live.instanceId.size() >= 200) return prepared;
  prepared.upperId = live.instanceId;
  for (char& c : prepared.upperId)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

  // An unknown class name becomes the Unknown class, so setupClass is set in every record Add can
  // accept.
  const KnownSetupClass& setupClass = SetupClassNamed(live.setupClass);
  prepared.setupClass = &setupClass;
  DeviceNode& node = prepared.node;
  node.instanceId = Utf8ToUtf16(live.instanceId);
  node.state = NodeState::Present;
  // Properties are keyed by their DeviceProperty number; setting one again replaces the earlier
  // value.
  auto set = [&node](DeviceProperty property, RegValue value) {
    node.properties[static_cast<uint32_t>(property)] = std::move(value);
  };
  // Description, compatible IDs, manufacturer and location are set only when present. Hardware
  // IDs, class name and class GUID are always set, and an empty ID list gives an empty
  // multi-string.
  if (!live.description.empty()) set(DeviceProperty::DeviceDesc, StringValue(Utf8ToUtf16(live.description)));
  set(DeviceProperty::HardwareId, MultiStringValue(live.hardwareIds));
  if (!live.compatibleIds.empty()) set(DeviceProperty::CompatibleIds, MultiStringValue(live.compatibleIds));
  set(DeviceProperty::Class, StringValue(std::u16string(setupClass.name)));
  set(DeviceProperty::ClassGuid, StringValue(std::u16string(setupClass.guid)));
  if (!live.manufacturer.empty()) set(DeviceProperty::Mfg, StringValue(Utf8ToUtf16(live.manufacturer)));
  if (!live.location.empty()) set(DeviceProperty::LocationInformation, StringValue(Utf8ToUtf16(live.location)));

  if (live.driver) {
    // The driver key's number ("{class GUID}\\0003") is given when the record is added.
    prepared.hasDriver = true;
    // A bound driver gives a started node with no problem, with the driver's name as its service.
    node.status = kStatusStarted;
    node.problem = 0;
    std::u16string driverName = Utf8ToUtf16(live.driver->name);
    set(DeviceProperty::Service, StringValue(driverName));
    node.hasDriverKey = true;
    // At most five values follow: DriverDesc, ProviderName, DriverDate, DriverVersion and
    // MatchingDeviceId.
    node.driverValues.reserve(5);
    node.driverValues.emplace_back(u"DriverDesc", StringValue(std::move(driverName)));
    node.driverValues.emplace_back(u"ProviderName", StringValue(u"Linux"));
    if (kernelDate_) {
      char date[16];
      // Month-day-year without leading zeros, from the kernel's build date; the value is left out
      // when no date was found.
      std::snprintf(date, sizeof date, "%u-%u-%u", kernelDate_->month, kernelDate_->day, kernelDate_->year);
      node.driverValues.emplace_back(u"DriverDate", StringValue(Utf8ToUtf16(date)));
    }
    node.driverValues.emplace_back(u"DriverVersion", StringValue(Utf8ToUtf16(live.driver->version)));
    if (!live.hardwareIds.empty()) {
      // MatchingDeviceId is the first hardware ID with its ASCII letters lower-cased.
      std::u16string matching = Utf8ToUtf16(live.hardwareIds.front());
      for (char16_t& c : matching)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      node.driverValues.emplace_back(u"MatchingDeviceId", StringValue(std::move(matching)));
    }
  } else {
    // Without a bound driver, hasDriver stays false, so Add gives the node no Driver property.
    node.status = kStatusNoDriver;
    node.problem = kProblemNoDriver;
  }
  return prepared;
}

bool LiveDeviceScan::Add(PreparedDevice prepared) {
  // The ID is claimed before anything else changes, so a duplicate leaves both the ID set and the
  // driver-key counters untouched.
  if (prepared.upperId.empty() || !instanceIds_.insert(std::move(prepared.upperId)).second) return false;
  if (prepared.hasDriver) {
    // Numbers count up per class in the order records are added: the third Net device with a
    // driver gets "{class GUID}\0002". Numbers past 9999 wrap through % 10000, which also keeps
    // the text within key's eight bytes.
    uint32_t number = driverKeys_[prepared.setupClass->name]++;
    char key[8];
    std::snprintf(key, sizeof key, "\\%04u", number % 10000);
    prepared.node.properties[static_cast<uint32_t>(DeviceProperty::Driver)] =
        StringValue(std::u16string(prepared.setupClass->guid) + Utf8ToUtf16(key));
  }
  devices_.push_back(std::move(prepared.node));
  return true;
}

DeviceSourceKind SelectedDeviceSource() {
  // The environment variable wins when it names a known source; an empty or unknown value falls
  // through to the registry.
  if (const char* named = std::getenv("VANTRO_DEVICE_SOURCE"); named && *named)
    if (auto kind = SourceNamed(Utf8ToUtf16(named))) return *kind;
  // Next comes the DeviceSource value under kStandInKey, with the same check.
  if (auto named = RegQueryString(kStandInKey, u"DeviceSource"))
    if (auto kind = SourceNamed(*named)) return *kind;
  std::error_code ec;
  // The error_code form doesn't throw; a path whose existence can't be checked counts as absent
  // and selects the live source.
  return fs::exists(DeviceDatabase::FilePath(), ec) ? DeviceSourceKind::File : DeviceSourceKind::Live;
}

fs::path LiveSystemRoot() {
  // An empty variable counts as unset.
  if (const char* root = std::getenv("VANTRO_LIVE_ROOT"); root && *root) return root;
  return "/";
}

std::shared_ptr<const DeviceDatabase> ReadLiveDeviceDatabase(const fs::path& systemRoot,
                                                             DeviceDatabase::Content content) {
  std::vector<SetupClass> classes;
  for (const auto& known : KnownSetupClasses()) {
    SetupClass entry;
    // The GUIDs in the table must parse, as the optional is dereferenced directly.
    entry.guid = *ParseGuid(known.guid);
    entry.name = std::u16string(known.name);
    entry.description = std::u16string(known.description);
    classes.push_back(std::move(entry));
  }
  std::vector<DeviceNode> devices;
  // The setup classes are always filled in; devices are read only for Content::Everything, so
  // otherwise the database holds classes and no devices.
  if (content == DeviceDatabase::Content::Everything) {
    LiveDeviceScan scan(systemRoot);
    // PCI and USB come first because the HID and HDA codec readers attach their devices to the
    // nodes those two placed; this order also fixes the driver-key numbers.
    ReadPciDevices(scan);
    ReadUsbDevices(scan);
    ReadHidDevices(scan);
    ReadHdaCodecs(scan);
    ReadBlockDevices(scan);
    ReadAcpiDevices(scan);
    devices = scan.TakeDevices();
  }
  return DeviceDatabase::FromRecords(std::move(devices), std::move(classes), /*readOnly=*/true);
}

}  // namespace platform
