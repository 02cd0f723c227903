// The package installer on a copy of the sample machine: a newer package
// really installs (files, driver store, oemN.inf, the device's driver in a
// fresh snapshot), and packages it must refuse give their codes and log lines
// without writing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_list.h"
#include "devices/package_query.h"
#include "platform/driver_package_install.h"
#include "platform/text.h"
#include "tests/devices/tessal_library.h"

namespace {

namespace fs = std::filesystem;
using namespace tessal_testing;
using testing_support::TempMachineRoot;

// In the sample, this NIC has driver version 5.728.825.2009, the baseline every refused install
// must leave in place.
const std::u16string kNic = u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0";
// The driverless modem, which starts with problem 28 and an empty version.
const std::u16string kModem = u"PCI\\VEN_8086&DEV_24C6&SUBSYS_18261043&REV_02\\3&61AAA01&0&FE";

// Holds one callback call: the event kind, the error code, and the text converted to UTF-8.
struct LogLine {
  platform::DifxLog event;
  uint32_t error;
  std::string text;
};

// Collects the installer's log lines while it lives.
class LogCapture {
 public:
  // The callback is given `this` as its context. The destructor clears it, so the installer never
  // calls into a destroyed capture.
  LogCapture() { platform::SetDifxLogCallback(&LogCapture::Receive, this); }
  ~LogCapture() { platform::SetDifxLogCallback(nullptr, nullptr); }
  const std::vector<LogLine>& lines() const { return lines_; }
  std::string All() const {
    std::string out;
    for (const auto& line : lines_) out += line.text + "\n";
    return out;
  }

 private:
  static void Receive(platform::DifxLog event, uint32_t error, const char16_t* text, void* context) {
    static_cast<LogCapture*>(context)->lines_.push_back(LogLine{event, error, platform::Utf16ToUtf8(text)});
  }
  std::vector<LogLine> lines_;
};

// Truncates first, so the file holds exactly `bytes`.
void WriteAt(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The packages stay untouched in the source tree; tests install only copies made by CopyPackage.
fs::path Package(const char* name) { return fs::path(VANTRO_SOURCE_DIR) / "tests/platform/data/packages" / name; }

// A copy of a test package below the machine's temporary folder.
fs::path CopyPackage(const TempMachineRoot& root, const char* name) {
  // Copying to Temp/<name> below the root is what lets a Windows path such as
  // C:\Temp\netrtl\netrtl.inf reach the package.
  fs::path target = root.path() / "Temp" / name;
  fs::create_directories(target);
  fs::copy(Package(name), target, fs::copy_options::recursive);
  return target;
}

// The device's record in a fresh device list, as a snapshot shows it.
struct Snapshot {
  // The fields stay empty or zero when the device is missing or has no driver.
  std::string version, date, provider, manufacturer;
  uint32_t status = 0, problem = 0;
};
// The list is built from a freshly loaded database, so it shows what the last install wrote. The
// records are freed before returning.
Snapshot Snap(std::u16string_view instanceId) {
  _DRV_DEVICE* list = nullptr;
  uint32_t count = tessal::MakeDeviceListFrom(platform::DeviceDatabase::Load(), &list);
  Snapshot snapshot;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::u16string_view(list[i].DeviceId) != instanceId) continue;
    snapshot.status = list[i].Status;
    snapshot.problem = list[i].Problem;
    if (const _DRV_DRIVER* driver = list[i].Driver) {
      snapshot.version = Text(driver->Version);
      snapshot.date = Text(driver->Date);
      snapshot.provider = Text(driver->Provider);
      snapshot.manufacturer = Text(driver->Manufactory);
    }
  }
  tessal::FreeDeviceRecords(list);
  return snapshot;
}

std::u16string U16(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

TEST(DriverPackageInstall, ANewerPackageReplacesTheDevicesDriver) {
  TempMachineRoot root;
  CopySampleMachine(root);
  fs::path package = CopyPackage(root, "netrtl");
  ASSERT_EQ(Snap(kNic).version, "5.728.825.2009");

  LogCapture log;
  int reboot = -1;
  // As the restore passes it: force and legacy mode, a Windows-style path.
  uint32_t result = platform::DriverPackageInstall(u"C:\\Temp\\netrtl\\netrtl.inf", 0x14, nullptr, &reboot);
  ASSERT_EQ(result, 0u) << log.All();
  EXPECT_EQ(reboot, 0);

  Snapshot after = Snap(kNic);
  EXPECT_EQ(after.version, "5.750.317.2011");
  EXPECT_EQ(after.date, "2011-03-17");
  EXPECT_EQ(after.provider, "Realtek Semiconductor Corp.");
  EXPECT_EQ(after.manufacturer, "Realtek Semiconductor Corp.");

  // The INF under the first free oemN name, the package in the driver store,
  // the files at their targets with the package's bytes.
  EXPECT_EQ(testing_support::ReadFile(root.path() / "Windows/inf/oem0.inf"),
            testing_support::ReadFile(package / "netrtl.inf"));
  // There is exactly one store folder, named after the INF with the prefix "netrtl.inf_x86_".
  const fs::path repository = root.path() / "Windows/system32/DriverStore/FileRepository";
  std::vector<fs::path> stores;
  for (const auto& entry : fs::directory_iterator(repository)) stores.push_back(entry.path());
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].filename().string().rfind("netrtl.inf_x86_", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(stores[0] / "netrtl.inf"));
  // The store keeps the package's subfolders, while the installed copies go to the INF's targets,
  // such as drivers/rtl8139.sys.
  EXPECT_TRUE(fs::is_regular_file(stores[0] / "WinXP/Help/rtnicdiag.hlp"));
  EXPECT_EQ(testing_support::ReadFile(root.path() / "Windows/system32/drivers/rtl8139.sys"),
            testing_support::ReadFile(package / "WinXP/Rtl8139.sys"));
  EXPECT_TRUE(fs::is_regular_file(root.path() / "Windows/system32/RtNicProp.dll"));
  EXPECT_TRUE(fs::is_regular_file(root.path() / "Windows/system32/RtNic/Help/rtnicdiag.hlp"));

  // The installed-package query now finds the new package.
  _DRV_DEVICE record{};
  // `record{}` zeroes DeviceId, so the copied ID stays terminated.
  std::copy(kNic.begin(), kNic.end(), record.DeviceId);
  tessal::QueryDevicePackage(record);
  ASSERT_NE(record.Package, nullptr);
  EXPECT_EQ(Text(record.Package->InfPath), "C:\\Windows\\inf\\oem0.inf");
  EXPECT_EQ(Strings(record.Package->Files),
            "C:\\Windows\\system32\\drivers\\Rtl8139.sys|C:\\Windows\\system32\\RtNic\\Help\\rtnicdiag.hlp|"
            "C:\\Windows\\system32\\RtNicProp.dll");
  // Frees what QueryDevicePackage attached to the record.
  tessal::ReleaseDeviceRecord(record);

  // Other devices are untouched.
  EXPECT_EQ(Snap(u"ROOT\\ACPI_HAL\\0000").version, "5.1.2600.5512");
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().event, platform::DifxLog::Success);
  // The last log line is the success event, and it names the instance that got the driver.
  EXPECT_NE(log.lines().back().text.find("4&3B4C4E4E&0&40F0"), std::string::npos);

  // The same package again reuses its oemN name and driver store folder.
  EXPECT_EQ(platform::DriverPackageInstall(U16(package / "netrtl.inf"), 0x14, nullptr, &reboot), 0u);
  EXPECT_FALSE(fs::exists(root.path() / "Windows/inf/oem1.inf"));
  EXPECT_EQ(std::distance(fs::directory_iterator(repository), fs::directory_iterator()), 1);
}

TEST(DriverPackageInstall, AUtf16PackageThatAsksForARestart) {
  TempMachineRoot root;
  CopySampleMachine(root);
  CopyPackage(root, "smartmodem");
  Snapshot before = Snap(kModem);
  EXPECT_EQ(before.problem, 28u);
  EXPECT_EQ(before.version, "");

  LogCapture log;
  int reboot = 0;
  // The path spells the INF in upper case while the TwoInstalls test uses lower case, and both
  // install.
  ASSERT_EQ(platform::DriverPackageInstall(u"C:\\Temp\\smartmodem\\MDMSMRT.INF", 0x14, nullptr, &reboot), 0u)
      << log.All();
  EXPECT_EQ(reboot, 1);
  Snapshot after = Snap(kModem);
  EXPECT_EQ(after.version, "2.1.68.0");
  EXPECT_EQ(after.date, "2005-11-04");
  EXPECT_EQ(after.provider, "Smartlink");
  EXPECT_EQ(after.problem, 0u);
  // Problem bit 0x400 is cleared and bits 0x0A are set, the bits of a started device with its
  // driver loaded, as the sheet shows for status 0x0180200A.
  EXPECT_EQ(after.status & 0x400u, 0u);
  EXPECT_EQ(after.status & 0x0Au, 0x0Au);
  EXPECT_TRUE(fs::is_regular_file(root.path() / "Windows/Help/SmartModem/mdmsmrt.chm"));
  EXPECT_TRUE(fs::is_regular_file(root.path() / "Windows/system32/smcoins.dll"));
  // The device's class comes from the INF, its description from the system's language.
  auto database = platform::DeviceDatabase::Load();
  const auto* device = database->FindDevice(kModem);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(platform::GetDeviceProperty(*device, platform::DeviceProperty::Class)->text, u"Modem");
  // The description comes from the INF's strings for the system's language.
  EXPECT_EQ(platform::GetDriverKeyValue(*device, u"DriverDesc")->text, u"Smart 软件数据传真调制解调器");
  EXPECT_EQ(platform::GetDriverKeyValue(*device, u"MatchingDeviceId")->text,
            u"pci\\ven_8086&dev_24c6&subsys_18261043");
}

TEST(DriverPackageInstall, RefusedPackagesGiveTheirCodesAndWriteNothing) {
  struct Case {
    const char* name;
    std::u16string path;                              // the INF to install; relative names are below Temp/netrtl
    void (*prepare)(const fs::path& package);          // changes the package copy first
    uint32_t flags;
    uint32_t code;
    bool staged;  // the package stays preinstalled although no device got it
  };
  // Flags 0x100 are unknown. 0x1C adds 0x08 to the usual 0x14 and keeps an unmatched package from
  // being staged. 0x10 lacks 0x04, so an older package is refused.
  const Case cases[] = {
      {"no path", u"", nullptr, 0x14, platform::kErrorInvalidParameter, false},
      {"a relative path", u"netrtl.inf", nullptr, 0x14, platform::kErrorInvalidParameter, false},
      {"unknown flags", u"C:\\Temp\\netrtl\\netrtl.inf", nullptr, 0x100, platform::kErrorInvalidParameter, false},
      {"another drive", u"D:\\netrtl\\netrtl.inf", nullptr, 0x14, platform::kErrorInvalidParameter, false},
      {"a path too long", u"C:\\Temp\\" + std::u16string(300, u'a') + u".inf", nullptr, 0x14,
       platform::kErrorFilenameExcedRange, false},
      {"an INF of the system INF folder", u"C:\\Windows\\inf\\oem11.inf", nullptr, 0x14,
       platform::kErrorInvalidParameter, false},
      {"no such INF", u"C:\\Temp\\netrtl\\missing.inf", nullptr, 0x14, platform::kErrorFileNotFound, false},
      {"a malformed INF", u"C:\\Temp\\netrtl\\netrtl.inf",
       [](const fs::path& p) {
         std::string inf = testing_support::ReadFile(p / "netrtl.inf");
         inf.replace(inf.find("[DestinationDirs]"), 17, "[DestinationDirs");
         WriteAt(p / "netrtl.inf", inf);
       },
       0x14, platform::kErrorBadSectionNameLine, false},
      {"not a driver INF", u"C:\\Temp\\netrtl\\netrtl.inf",
       [](const fs::path& p) { WriteAt(p / "netrtl.inf", "[Strings]\r\n"); },
       0x14, platform::kErrorWrongInfStyle, false},
      {"a file the install copies is missing", u"C:\\Temp\\netrtl\\netrtl.inf",
       [](const fs::path& p) { fs::remove(p / "WinXP/RtNicProp.dll"); }, 0x14, platform::kErrorFileNotFound, false},
      {"no present device matches", u"C:\\Temp\\netrtl\\netrtl.inf",
       [](const fs::path& p) {
         std::string inf = testing_support::ReadFile(p / "netrtl.inf");
         // Every DEV_8139 is replaced, so no ID in the INF matches the NIC.
         for (size_t at; (at = inf.find("DEV_8139")) != std::string::npos;) inf.replace(at, 8, "DEV_8169");
         WriteAt(p / "netrtl.inf", inf);
       },
       0x14, platform::kErrorNoSuchDevinst, true},
      {"no present device matches, only if present", u"C:\\Temp\\netrtl\\netrtl.inf",
       [](const fs::path& p) {
         std::string inf = testing_support::ReadFile(p / "netrtl.inf");
         for (size_t at; (at = inf.find("DEV_8139")) != std::string::npos;) inf.replace(at, 8, "DEV_8169");
         WriteAt(p / "netrtl.inf", inf);
       },
       0x1C, platform::kErrorNoSuchDevinst, false},
      {"an older package without force", u"C:\\Temp\\netrtl\\netrtl.inf",
       [](const fs::path& p) {
         std::string inf = testing_support::ReadFile(p / "netrtl.inf");
         inf.replace(inf.find("03/17/2011"), 10, "03/17/2001");
         WriteAt(p / "netrtl.inf", inf);
       },
       0x10, platform::kErrorNoMoreItems, false},
  };
  // Each case gets a fresh machine and package copy, so one case's changes can't affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineRoot root;
    CopySampleMachine(root);
    fs::path package = CopyPackage(root, "netrtl");
    if (c.prepare) c.prepare(package);
    std::string databaseBefore = testing_support::ReadFile(root.path() / "devices/devices.xml");

    LogCapture log;
    int reboot = -1;
    EXPECT_EQ(platform::DriverPackageInstall(c.path, c.flags, nullptr, &reboot), c.code) << log.All();
    // `reboot` starts at −1, so this shows the installer writes 0 on failure too.
    EXPECT_EQ(reboot, 0);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().event, platform::DifxLog::Error);
    EXPECT_EQ(log.lines().back().error, c.code);
    EXPECT_EQ(testing_support::ReadFile(root.path() / "devices/devices.xml"), databaseBefore);
    EXPECT_EQ(Snap(kNic).version, "5.728.825.2009");
    EXPECT_FALSE(fs::exists(root.path() / "Windows/system32/RtNicProp.dll"));
    // Only the staged case leaves oem0.inf and the driver store. Every other refusal writes
    // neither.
    EXPECT_EQ(fs::exists(root.path() / "Windows/inf/oem0.inf"), c.staged);
    EXPECT_EQ(fs::exists(root.path() / "Windows/system32/DriverStore"), c.staged);
  }
}

TEST(DriverPackageInstall, TwoInstallsAtOnceLoseNeitherDevice) {
  TempMachineRoot root;
  CopySampleMachine(root);
  CopyPackage(root, "netrtl");
  CopyPackage(root, "smartmodem");
  LogCapture log;
  // The results start non-zero, so a thread that never stored its result fails the check.
  uint32_t results[2] = {1, 1};
  auto install = [](const char16_t* inf, uint32_t* result) {
    *result = platform::DriverPackageInstall(inf, 0x14, nullptr, nullptr);
  };
  std::thread first(install, u"C:\\Temp\\netrtl\\netrtl.inf", &results[0]);
  std::thread second(install, u"C:\\Temp\\smartmodem\\mdmsmrt.inf", &results[1]);
  first.join();
  second.join();
  EXPECT_EQ(results[0], 0u) << log.All();
  EXPECT_EQ(results[1], 0u) << log.All();
  EXPECT_EQ(Snap(kNic).version, "5.750.317.2011");
  EXPECT_EQ(Snap(kModem).version, "2.1.68.0");
  // The two concurrent installs take different oemN names.
  EXPECT_TRUE(fs::exists(root.path() / "Windows/inf/oem0.inf"));
  EXPECT_TRUE(fs::exists(root.path() / "Windows/inf/oem1.inf"));
}

TEST(DriverPackageInstall, AFlatPackageAsABackupUnpacksIt) {
  // A backup stores every file beside the INF, whatever folders the INF names.
  TempMachineRoot root;
  CopySampleMachine(root);
  fs::path flat = root.path() / "Temp/flat";
  fs::create_directories(flat);
  // Files are copied by name only. A second file with the same name would make copy_file throw.
  for (const auto& entry : fs::recursive_directory_iterator(Package("netrtl")))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), flat / entry.path().filename());
  LogCapture log;
  ASSERT_EQ(platform::DriverPackageInstall(U16(flat / "netrtl.inf"), 0x14, nullptr, nullptr), 0u) << log.All();
  EXPECT_EQ(Snap(kNic).version, "5.750.317.2011");
  EXPECT_TRUE(fs::is_regular_file(root.path() / "Windows/system32/RtNic/Help/rtnicdiag.hlp"));
}

}  // namespace
