// The package installer. Everything that can fail on the package's side (the
// INF, the files it copies) is checked before the first write; the writes
// then go in the installer's order: driver store, oemN.inf, the device
// files, the device database. One install at a time per machine: the whole
// install holds the device database's lock.
#include "platform/driver_package_install.h"
#include "platform/live_device_source.h"

#include <pugixml.hpp>

#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/devices.h"
#include "platform/folders.h"
#include "platform/inf_driver_list.h"
#include "platform/inf_file.h"
#include "platform/inf_file_queue.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Paths of this many UTF-16 units or more are rejected, because the terminator needs the last
// slot.
constexpr size_t kMaxPathChars = 260;  // MAX_PATH, terminator included
// Any flag bit outside this set makes DriverPackageInstall fail with an invalid-parameter error.
constexpr uint32_t kKnownFlags = kDriverPackageRepair | kDriverPackageSilent | kDriverPackageForce |
                                 kDriverPackageOnlyIfDevicePresent | kDriverPackageLegacyMode;
// Node status after a driver is installed and started: DN_DRIVER_LOADED |
// DN_STARTED; a problem the device had (DN_HAS_PROBLEM) is gone.
constexpr uint32_t kStatusStarted = 0x0000000A;
constexpr uint32_t kStatusHasProblem = 0x00000400;

// Guards both the callback pair and every call through it. A callback must not call
// SetDifxLogCallback, because this non-recursive mutex is held while it runs.
std::mutex gLogLock;
DifxLogCallback gLogCallback = nullptr;
void* gLogContext = nullptr;

void Log(DifxLog event, uint32_t error, const std::u16string& text) {
  std::lock_guard<std::mutex> lock(gLogLock);
  if (gLogCallback) gLogCallback(event, error, text.c_str(), gLogContext);
}

// Zero-padded uppercase hexadecimal of exactly `digits` digits or more. For example, Hex(0x1F, 4)
// gives "001F".
std::u16string Hex(uint64_t value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
  return Utf8ToUtf16(buffer);
}

// Logs the error and returns its code, so a failing step can write `return Fail(...)` in one line.
uint32_t Fail(uint32_t error, const std::u16string& text) {
  Log(DifxLog::Error, error, text);
  return error;
}

// FNV-1a over the INF's bytes: names the package's driver store folder, so a
// package installed twice lands in the same folder.
uint64_t PackageHash(std::string_view bytes) {
  // The FNV-1a 64-bit offset basis and prime. The same bytes always give the same folder name, and
  // any changed byte almost surely gives another.
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  // Both paths are lexically normalised and compared case-insensitively. No symlinks are resolved.
  return EqualsNoCase(PathToUtf16(a.lexically_normal()), PathToUtf16(b.lexically_normal()));
}

bool CopyWhole(const fs::path& from, const fs::path& to) {
  std::string bytes;
  if (!ReadFileWhole(from, bytes)) return false;
  std::error_code ec;
  // A failure to create folders is not checked here; the write that follows reports it.
  fs::create_directories(to.parent_path(), ec);
  return WriteFileWhole(to, bytes);
}

// A '\'-separated path inside the package folder.
fs::path PackagePath(const fs::path& folder, std::u16string_view relative) {
  fs::path out = folder;
  size_t start = 0;
  // Walks the '\'- or '/'-separated parts and drops empty, "." and ".." parts, so the result stays
  // below `folder`. For example, "disk1\\..\\drv.sys" gives folder/disk1/drv.sys.
  while (start <= relative.size()) {
    size_t end = relative.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = relative.size();
    std::u16string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != u"." && part != u"..") out /= PathFromUtf16(part);
    start = end + 1;
  }
  return out;
}

// One file the install copies: where it is in the package and where it goes.
struct PlannedCopy {
  std::u16string sourcePath;  // inside the package, as the INF places it
  fs::path source;            // the file found in the package
  std::u16string targetPath;  // Windows-style
};

// One device the package installs on.
struct DeviceUpdate {
  std::u16string instanceId;
  DriverNode node;
  std::u16string section;  // the decorated install section
};

// A driver date and version as comparable numbers (year, month, day, parts).
struct DriverStamp {
  uint32_t date = 0;
  uint64_t version = 0;
  // Compares by date first, then by version only when the dates are equal.
  bool operator<(const DriverStamp& other) const {
    return date != other.date ? date < other.date : version < other.version;
  }
};

uint64_t VersionNumber(std::u16string_view text) {
  uint64_t out = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    uint64_t value = 0;
    while (start < text.size() && text[start] >= u'0' && text[start] <= u'9') value = value * 10 + (text[start++] - u'0');
    out = (out << 16) | (value & 0xFFFF);
    if (start < text.size() && text[start] == u'.') ++start;
  }
  return out;
}

// The driver key's date ("m-d-yyyy") and version; nothing when unreadable.
std::optional<DriverStamp> InstalledStamp(const DeviceNode& device) {
  const RegValue* date = GetDriverKeyValue(device, u"DriverDate");
  const RegValue* version = GetDriverKeyValue(device, u"DriverVersion");
  // Both values must be plain String values; any other type counts as unreadable.
  if (!date || !version || date->type != RegType::String || version->type != RegType::String) return std::nullopt;
  unsigned month = 0, day = 0, year = 0;
  if (std::sscanf(Utf16ToUtf8(date->text).c_str(), "%u-%u-%u", &month, &day, &year) != 3) return std::nullopt;
  // The date packs as yyyymmdd. For example, "3-7-2021" gives 20210307, so whole numbers order
  // dates.
  return DriverStamp{year * 10000 + month * 100 + day, VersionNumber(version->text)};
}

// The <Device> element with this instance ID (without regard to case).
pugi::xml_node FindDeviceElement(pugi::xml_node root, std::u16string_view instanceId) {
  for (auto device : root.children("Device"))
    if (EqualsNoCase(Utf8ToUtf16(device.attribute("id").value()), instanceId)) return device;
  return {};
}

void SetText(pugi::xml_node element, std::u16string_view text) {
  // The element ends with this text as its only child and without any type attribute.
  element.remove_attribute("type");
  while (element.first_child()) element.remove_child(element.first_child());
  element.append_child(pugi::node_pcdata).set_value(Utf16ToUtf8(text).c_str());
}

pugi::xml_node Child(pugi::xml_node parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  // Returns the existing first child of that name, or appends one, so repeated installs do not add
  // duplicates.
  return child ? child : parent.append_child(name);
}

void SetDriverValue(pugi::xml_node key, const char16_t* name, std::u16string_view text) {
  // The first value whose name matches without regard to case is rewritten; otherwise a new Value
  // element is appended.
  for (auto value : key.children("Value")) {
    if (EqualsNoCase(Utf8ToUtf16(value.attribute("name").value()), name)) {
      SetText(value, text);
      return;
    }
  }
  pugi::xml_node value = key.append_child("Value");
  value.append_attribute("name").set_value(Utf16ToUtf8(name).c_str());
  SetText(value, text);
}

bool AsksForRestart(const InfFile& inf, std::u16string_view section) {
  const InfSection* found = inf.Section(section);
  if (!found) return false;
  // Only key-less lines holding the single field "Reboot" or "Restart" count.
  for (const auto& line : found->lines)
    if (!line.key && line.fields.size() == 1 &&
        (EqualsNoCase(line.fields[0], u"Reboot") || EqualsNoCase(line.fields[0], u"Restart")))
      return true;
  return false;
}

// The file name for the INF in the Windows inf folder: the oemN.inf that
// already holds these bytes, else the lowest free number.
std::u16string OemInfName(const fs::path& infFolder, std::string_view bytes) {
  std::set<unsigned> taken;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(infFolder, ec)) {
    std::u16string name = ToLower(PathToUtf16(entry.path().filename()));
    // Only "oem" + digits + ".inf" names count, so the length must be at least 8. For example,
    // "oem12.inf" is accepted and "oem.inf" is not.
    if (name.size() < 8 || name.compare(0, 3, u"oem") != 0 || name.compare(name.size() - 4, 4, u".inf") != 0) continue;
    std::u16string digits = name.substr(3, name.size() - 7);
    // Names of more than 6 digits are skipped, which also keeps stoul below from going out of
    // range.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of(u"0123456789") != std::u16string::npos) continue;
    std::string existing;
    // An INF with identical bytes is reused under its existing name, which keeps the on-disk case.
    // Reinstalling the same package then creates no new oemN.inf.
    if (ReadFileWhole(entry.path(), existing) && existing == bytes) return PathToUtf16(entry.path().filename());
    taken.insert(static_cast<unsigned>(std::stoul(Utf16ToUtf8(digits))));
  }
  unsigned number = 0;
  while (taken.count(number)) ++number;
  return u"oem" + Utf8ToUtf16(std::to_string(number)) + u".inf";
}

// One run of DriverPackageInstall. Run calls ReadPackage, then PlanDevices, Stage, CopyDeviceFiles
// and WriteDatabase in that order. Each step relies on the members the previous one filled (inf_,
// driverVer_, packageFiles_, updates_).
class Installation {
 public:
  Installation(fs::path infFile, uint32_t flags) : infFile_(std::move(infFile)), flags_(flags) {}

  uint32_t Run(int* needReboot);

 private:
  uint32_t ReadPackage();
  uint32_t PlanDevices(const DeviceDatabase& database);
  uint32_t Stage(std::u16string& oemName);
  uint32_t CopyDeviceFiles();
  uint32_t WriteDatabase(const std::string& text, const std::u16string& oemName);

  fs::path infFile_;
  uint32_t flags_;
  std::string infBytes_;
  std::optional<InfFile> inf_;
  DriverVer driverVer_;
  // Filled by ReadPackage with a resolved source for each planned copy. CopyDeviceFiles may only
  // copy files found here.
  std::vector<PlannedCopy> packageFiles_;  // every file any model's install copies
  // One entry per present device that gets the package, filled by PlanDevices.
  std::vector<DeviceUpdate> updates_;
};

uint32_t Installation::ReadPackage() {
  if (!ReadFileWhole(infFile_, infBytes_))
    return Fail(kErrorFileNotFound, u"The INF file '" + PathToUtf16(infFile_) + u"' can't be read.");
  uint32_t error = 0;
  inf_ = InfFile::Parse(infBytes_, &error);
  if (!inf_) return Fail(error, u"The INF file '" + PathToUtf16(infFile_) + u"' is not a valid driver package INF.");
  auto ver = ParseDriverVer(*inf_);
  // A DriverVer without a version is refused, because the version is compared with installed
  // drivers and written to the driver key.
  if (!ver || ver->version.empty())
    return Fail(kErrorGeneralSyntax, u"The INF file has no valid DriverVer (mm/dd/yyyy,w.x.y.z) in [Version].");
  driverVer_ = *ver;

  // Every file the models' install sections copy must be in the package.
  OsVersion os = RunningSystemVersion();
  std::set<std::u16string> seen;
  fs::path folder = infFile_.parent_path();
  if (const InfSection* manufacturers = inf_->Section(u"Manufacturer")) {
    for (const auto& maker : manufacturers->lines) {
      if (maker.fields.empty()) continue;
      const InfSection* models = inf_->Section(ModelsSectionFor(maker, os));
      if (!models) continue;
      for (const auto& model : models->lines) {
        auto section = DecoratedInstallSection(*inf_, model.Field(0));
        // Install sections are deduplicated case-insensitively, so each section's files are
        // checked once, even when several models share it.
        if (!section || !seen.insert(ToUpper(*section)).second) continue;
        for (auto& copy : QueueInstallFiles(*inf_, *section)) {
          fs::path source = ResolveNoCase(PackagePath(folder, copy.sourcePath));
          std::error_code ec;
          // Packages unpacked flat (as backups store them) keep every file beside the INF.
          if (!fs::is_regular_file(source, ec)) source = ResolveNoCase(folder / PathFromUtf16(copy.sourceName));
          if (!fs::is_regular_file(source, ec))
            return Fail(kErrorFileNotFound,
                        u"The package's file '" + copy.sourcePath + u"' (for " + copy.targetPath + u") is missing.");
          packageFiles_.push_back(PlannedCopy{copy.sourcePath, source, copy.targetPath});
        }
      }
    }
  }
  return 0;
}

uint32_t Installation::PlanDevices(const DeviceDatabase& database) {
  OsVersion os = RunningSystemVersion();
  bool anyMatch = false;
  for (const auto& device : database.devices()) {
    // Only present devices with an instance ID are considered; absent or unnamed entries never get
    // the package.
    if (device.state != NodeState::Present || device.instanceId.empty()) continue;
    std::vector<std::u16string> hardware, compatible;
    for (auto [property, list] : {std::pair{DeviceProperty::HardwareId, &hardware},
                                  std::pair{DeviceProperty::CompatibleIds, &compatible}}) {
      const RegValue* value = GetDeviceProperty(device, property);
      if (!value || value->type != RegType::MultiString) continue;
      std::u16string_view text = value->text;
      size_t start = 0;
      // Unlike ListProperty, this stops at the first empty entry, so IDs after a double terminator
      // are ignored.
      while (start < text.size() && text[start] != u'\0') {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string_view::npos) end = text.size();
        list->emplace_back(text.substr(start, end - start));
        start = end + 1;
      }
    }
    for (const auto& node : BuildCompatibleDriverList(*inf_, hardware, compatible, os)) {
      auto section = DecoratedInstallSection(*inf_, node.installSection);
      // Only a node with an install section may become the device's update; otherwise the next
      // node in rank order is tried.
      if (!section) continue;  // a model whose install section is missing can't be installed
      anyMatch = true;
      auto installed = InstalledStamp(device);
      DriverStamp offered{static_cast<uint32_t>(driverVer_.year) * 10000 + driverVer_.month * 100u + driverVer_.day,
                          VersionNumber(driverVer_.version)};
      // Equal stamps still install, and Force installs even an older package. When the device
      // keeps its driver, anyMatch stays true, which later yields kErrorNoMoreItems.
      if (!(flags_ & kDriverPackageForce) && installed && offered < *installed) {
        Log(DifxLog::Info, 0,
            u"Device '" + device.instanceId + u"' keeps its driver: it is newer than the package's.");
        break;
      }
      updates_.push_back(DeviceUpdate{device.instanceId, node, *section});
      break;  // the best rank first: one node per device
    }
  }
  // Matches that were all kept give NoMoreItems, and no match at all gives NoSuchDevinst. Run
  // treats these two differently.
  if (updates_.empty() && anyMatch) return kErrorNoMoreItems;
  if (updates_.empty()) return kErrorNoSuchDevinst;
  return 0;
}

uint32_t Installation::Stage(std::u16string& oemName) {
  std::u16string infName = ToLower(PathToUtf16(infFile_.filename()));
  // For example, "mydrv.inf" with hash H gives the folder "mydrv.inf_x86_" followed by the 16 hex
  // digits of H.
  fs::path store = MachinePath("Windows") / "system32" / "DriverStore" / "FileRepository" /
                   PathFromUtf16(infName + u"_x86_" + Hex(PackageHash(infBytes_), 16));
  std::error_code ec;
  fs::create_directories(store, ec);
  // The INF is written into the store before its files, and any failed write stops the install
  // before the Windows inf folder is touched.
  if (!WriteFileWhole(store / infFile_.filename(), infBytes_))
    return Fail(kErrorCantAccessFile, u"The driver store folder '" + PathToUtf16(store) + u"' can't be written.");
  for (const auto& file : packageFiles_)
    if (!CopyWhole(file.source, PackagePath(store, file.sourcePath)))
      return Fail(kErrorCantAccessFile, u"'" + file.sourcePath + u"' can't be copied into the driver store.");
  if (auto catalog = inf_->Value(u"Version", u"CatalogFile"); catalog && !catalog->empty()) {
    fs::path source = ResolveNoCase(infFile_.parent_path() / PathFromUtf16(WindowsFileName(*catalog)));
    // The result of the catalog copy is not checked. Only a missing catalog is logged, as a
    // warning.
    if (fs::is_regular_file(source, ec)) CopyWhole(source, store / source.filename());
    else Log(DifxLog::Warning, 0, u"The catalog file '" + *catalog + u"' is not in the package: it is unsigned.");
  }
  Log(DifxLog::Info, 0, u"Copied the driver package to the driver store: " + ToWindowsPath(store));

  fs::path infFolder = MachinePath("Windows") / "inf";
  fs::create_directories(infFolder, ec);
  // Must run after the inf folder exists, so a reused package can be found by its bytes.
  oemName = OemInfName(infFolder, infBytes_);
  if (!WriteFileWhole(infFolder / PathFromUtf16(oemName), infBytes_))
    return Fail(kErrorCantAccessFile, u"The INF can't be copied to the Windows inf folder as " + oemName + u".");
  Log(DifxLog::Info, 0, u"Copied the INF to " + ToWindowsPath(infFolder / PathFromUtf16(oemName)));
  return 0;
}

uint32_t Installation::CopyDeviceFiles() {
  std::set<std::u16string> sections, done;
  // Uppercased so two updates naming one section in different case run it once.
  for (const auto& update : updates_) sections.insert(ToUpper(update.section));
  for (const auto& section : sections) {
    for (const auto& copy : QueueInstallFiles(*inf_, section)) {
      // Each target is written once, even when several sections copy to it. The first section, in
      // set order, wins.
      if (!done.insert(ToUpper(copy.targetPath)).second) continue;
      const PlannedCopy* planned = nullptr;
      for (const auto& file : packageFiles_)
        if (file.targetPath == copy.targetPath && file.sourcePath == copy.sourcePath) planned = &file;
      auto target = FromWindowsPath(copy.targetPath);
      if (!planned || !target || !CopyWhole(planned->source, ResolveNoCase(*target)))
        return Fail(kErrorCantAccessFile, u"The file " + copy.targetPath + u" can't be written.");
    }
  }
  return 0;
}

uint32_t Installation::WriteDatabase(const std::string& text, const std::u16string& oemName) {
  pugi::xml_document document;
  // Parses the raw text read under the lock, keeping the declaration and comments, so the rewrite
  // changes only the updated devices.
  if (!document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments,
                            pugi::encoding_utf8))
    return Fail(kErrorInstallFailure, u"The device database can't be read.");
  pugi::xml_node root = document.child("DeviceDatabase");
  std::u16string className = inf_->Value(u"Version", u"Class").value_or(u"");
  auto classGuid = ParseGuid(inf_->Value(u"Version", u"ClassGUID").value_or(u""));
  for (const auto& update : updates_) {
    pugi::xml_node device = FindDeviceElement(root, update.instanceId);
    // A planned device missing from the text is skipped without error.
    if (!device) continue;
    pugi::xml_node key = Child(device, "DriverKey");
    SetDriverValue(key, u"DriverDesc", update.node.description);
    SetDriverValue(key, u"ProviderName", update.node.provider);
    SetDriverValue(key, u"DriverDate", driverVer_.DateText());
    SetDriverValue(key, u"DriverVersion", driverVer_.version);
    SetDriverValue(key, u"InfPath", oemName);
    SetDriverValue(key, u"InfSection", update.node.installSection);
    SetDriverValue(key, u"MatchingDeviceId", update.node.matchingDeviceId);
    SetText(Child(device, "Mfg"), update.node.manufacturer);
    // The class is rewritten only when the INF gives both a parseable ClassGUID and a non-empty
    // Class.
    if (classGuid && !className.empty()) {
      SetText(Child(device, "ClassGUID"), FormatGuid(*classGuid));
      SetText(Child(device, "Class"), className);
    }
    // strtoul with base 0 reads "0x"-prefixed hex as written. A missing attribute reads as 0 and
    // becomes 0x0000000A.
    uint32_t status = static_cast<uint32_t>(std::strtoul(device.attribute("status").value(), nullptr, 0));
    status = (status & ~kStatusHasProblem) | kStatusStarted;
    char statusText[16];
    std::snprintf(statusText, sizeof statusText, "0x%08X", status);
    (device.attribute("status") ? device.attribute("status") : device.append_attribute("status")).set_value(statusText);
    // Dropping the problem attribute means the device reads afterwards as having no problem.
    device.remove_attribute("problem");
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  if (!WriteFileWhole(DeviceDatabase::FilePath(), out.str()))
    return Fail(kErrorInstallFailure, u"The device database can't be written.");
  return 0;
}

uint32_t Installation::Run(int* needReboot) {
  Log(DifxLog::Info, 0, u"Installing the driver package " + ToWindowsPath(infFile_));
  // Every package-side check runs before the lock is taken, so a broken package never blocks other
  // installs.
  if (uint32_t error = ReadPackage()) return error;

  std::error_code ec;
  fs::create_directories(DeviceDatabase::FilePath().parent_path(), ec);
  // Held until Run returns. It covers the plan, the writes and the database rewrite, so two
  // installs cannot interleave their read and write of devices.xml.
  FileLock lock(DeviceDatabase::FilePath());
  if (!lock.Locked()) return Fail(kErrorInstallFailure, u"The device database can't be locked.");
  std::string databaseText;
  // A missing database becomes empty text. Parse then gives an empty database, and planning finds
  // no devices.
  if (!ReadFileWhole(DeviceDatabase::FilePath(), databaseText)) databaseText.clear();
  auto database = DeviceDatabase::Parse(databaseText, DeviceDatabase::FilePath().parent_path());

  uint32_t planned = PlanDevices(*database);
  // Failing here, before Stage, means a package that would change no device is not even staged.
  if (planned == kErrorNoMoreItems)
    return Fail(planned, u"Every matching device has a newer driver than the package's; nothing was installed.");
  if (planned != 0 && (flags_ & kDriverPackageOnlyIfDevicePresent))
    return Fail(planned, u"No present device matches a model of the INF; nothing was installed.");

  std::u16string oemName;
  if (uint32_t error = Stage(oemName)) return error;
  // Without OnlyIfDevicePresent, an unmatched package is still staged, but the call reports the
  // planning error.
  if (planned != 0)
    return Fail(planned, u"No present device matches a model of the INF; the package stays in the driver store as " +
                             oemName + u".");
  if (uint32_t error = CopyDeviceFiles()) return error;
  if (uint32_t error = WriteDatabase(databaseText, oemName)) return error;

  bool restart = false;
  for (const auto& update : updates_) {
    // Every updated section is examined, so one section that asks for a restart is enough.
    restart = restart || AsksForRestart(*inf_, update.section);
    Log(DifxLog::Success, 0,
        u"Installed '" + update.node.description + u"' (" + oemName + u", " + update.section + u", rank 0x" +
            Hex(update.node.rank, 4) + u") on device " + update.instanceId);
  }
  if (restart) {
    if (needReboot) *needReboot = 1;
    Log(DifxLog::Info, 0, u"The install section asks for a restart to complete the installation.");
  }
  return 0;
}

}  // namespace

void SetDifxLogCallback(DifxLogCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gLogCallback = callback;
  gLogContext = context;
}

uint32_t DriverPackageInstall(std::u16string_view infPath, uint32_t flags, const void* installerInfo,
                              int* needReboot) {
  (void)installerInfo;  // no application is associated with the package
  // Cleared first, so every return, including a failure, leaves a defined value.
  if (needReboot) *needReboot = 0;
  try {
    // The running system's device database is only read: nothing is ever
    // installed into it, whatever the package.
    if (SelectedDeviceSource() == DeviceSourceKind::Live) return Fail(kErrorAccessDenied, kLiveSourceReadOnlyMessage);
    if (infPath.empty() || (flags & ~kKnownFlags))
      return Fail(kErrorInvalidParameter, u"DriverPackageInstall: no INF path, or unknown flags 0x" + Hex(flags, 8) + u".");
    // Checked on the given text before any conversion. For example, a 260-unit path is refused.
    if (infPath.size() >= kMaxPathChars)
      return Fail(kErrorFilenameExcedRange, u"The INF path is longer than the platform's paths can be.");
    auto host = FromWindowsPath(infPath);
    if (!host) return Fail(kErrorInvalidParameter, u"'" + std::u16string(infPath) + u"' is not a full path on this machine.");
    fs::path infFile = ResolveNoCase(*host);
    // Both sides are resolved without regard to case before comparison, so an INF given by its
    // oemN.inf path is refused.
    if (SameFolder(infFile.parent_path(), ResolveNoCase(MachinePath("Windows") / "inf")))
      return Fail(kErrorInvalidParameter, u"The INF file is in the system INF folder; install it from its package.");
    return Installation(infFile, flags).Run(needReboot);
  } catch (const std::exception&) {
    // Any std::exception thrown during the install is reported with this error.
    return Fail(kErrorNotEnoughMemory, u"Out of memory while installing the driver package.");
  }
}

}  // namespace platform
