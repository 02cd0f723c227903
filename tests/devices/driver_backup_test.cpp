// Backup and restore through the device library's exports, as the kernel and
// the install engine call them: a sample device's driver becomes a cabinet that
// cabextract reads as we wrote it, and that cabinet installs into another copy
// of the machine, whose fresh snapshot then shows the driver.
#include <gtest/gtest.h>


#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_list.h"
#include "platform/cabinet_writer.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/windows_path.h"
#include "tests/devices/caller_record.h"
#include "tests/support/run_command.h"
#include "tests/devices/tessal_library.h"

namespace {

namespace fs = std::filesystem;
using namespace tessal_testing;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

const std::u16string kGeForce = u"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1\\4&2A5FE4D2&0&0008";
const std::u16string kNic = u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0";

using Record = CallerRecord;

std::u16string U16(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

// Runs a command; what it printed, and its exit status in `status`.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  auto result = testing_support::RunCommand(command);
  if (status) *status = result.status;
  return result.output;
}

std::string Quoted(const fs::path& path) { return testing_support::ShellQuoted(path); }

// The installed driver version of a device in a fresh snapshot.
std::string SnapshotVersion(const TessalLibrary& library, std::u16string_view instanceId) {
  DeviceList list(library);
  const _DRV_DEVICE* device = list.Find(instanceId);
  if (!device || !device->Driver) return "(none)";
  return Text(device->Driver->Version);
}

std::vector<fs::path> TemporaryFolders() {
  std::vector<fs::path> found;
  auto temp = platform::TempFolder();
  std::error_code ec;
  if (temp)
    for (const auto& entry : fs::directory_iterator(*temp, ec))
      if (entry.path().filename().string().rfind("voklem", 0) == 0) found.push_back(entry.path());
  return found;
}

class DriverBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << library_.error();
    CopySampleMachine(root_);
  }
  TessalLibrary library_;
  TempMachineRoot root_;
};

TEST_F(DriverBackupTest, ASampleDriverBecomesACabinetThatCabextractAccepts) {
  Record device(kGeForce);
  fs::path archive = root_.path() / "backup" / "geforce.zip";
  fs::create_directories(archive.parent_path());
  char16_t infName[260] = u"untouched";
  ASSERT_EQ(library_.BackupDeviceDriver(device.get(), U16(archive).c_str(), infName), 0u);
  EXPECT_EQ(Text(infName), "oem9.inf");
  ASSERT_NE(device->Package, nullptr);

  int status = -1;
  std::string tested = RunCommand("cabextract -t " + Quoted(archive), &status);
  EXPECT_EQ(status, 0) << tested;
  EXPECT_NE(tested.find("All done, no errors."), std::string::npos) << tested;

  // Flat names: every copied file under its own name, then the INF, which
  // carries 1 January 1980 whatever its own time.
  std::string listing = RunCommand("cabextract -l " + Quoted(archive));
  EXPECT_NE(listing.find("01.01.1980 00:00:00 | oem9.inf"), std::string::npos) << listing;
  for (size_t i = 0; device->Package->Files[i]; ++i) {
    std::string name(platform::Utf16ToUtf8(platform::WindowsFileName(device->Package->Files[i])));
    EXPECT_NE(listing.find("| " + name), std::string::npos) << name << "\n" << listing;
  }

  // The contents are the installed files, byte for byte.
  fs::path out = root_.path() / "out";
  fs::create_directories(out);
  RunCommand("cabextract -q -d " + Quoted(out) + " " + Quoted(archive));
  EXPECT_EQ(ReadFile(out / "oem9.inf"), ReadFile(root_.path() / "Windows/inf/oem9.inf"));
}

TEST_F(DriverBackupTest, RefusedBackupsLeaveNoArchive) {
  fs::path archive = root_.path() / "refused.zip";
  Record noId(u"");
  Record unknown(u"ROOT\\NOT_THERE\\0000");
  // A stored device without a driver key (a device the sample leaves driverless).
  Record modem(u"PCI\\VEN_8086&DEV_24C6&SUBSYS_18261043&REV_02\\3&61AAA01&0&FE");
  Record geforce(kGeForce);
  struct Case {
    const char* what;
    _DRV_DEVICE* device;
    fs::path archive;
    uint32_t expected;
  } cases[] = {
      {"null record", nullptr, archive, 3},
      {"empty instance ID", noId.get(), archive, 3},
      {"unknown device", unknown.get(), archive, 4},
      {"device without a driver", modem.get(), archive, 4},
      {"archive in a missing folder", geforce.get(), root_.path() / "missing" / "x.zip", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(library_.BackupDeviceDriver(c.device, U16(c.archive).c_str(), nullptr), c.expected);
    EXPECT_FALSE(fs::exists(c.archive));
  }
  // An INF that went away after the package was found.
  Record nic(kNic);
  ASSERT_EQ(library_.BackupDeviceDriver(nic.get(), U16(archive).c_str(), nullptr), 0u);
  fs::remove(archive);
  fs::remove(root_.path() / "Windows/inf/oem11.inf");
  EXPECT_EQ(library_.BackupDeviceDriver(nic.get(), U16(archive).c_str(), nullptr), 4u);
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(DriverBackupTest, ASecondBackupReusesThePackageAndStoresTheSameInfEntry) {
  Record device(kNic);
  fs::path first = root_.path() / "first.zip", second = root_.path() / "second.zip";
  ASSERT_EQ(library_.BackupDeviceDriver(device.get(), U16(first).c_str(), nullptr), 0u);
  _DRV_PACKAGE* package = device->Package;
  ASSERT_NE(package, nullptr);
  // The INF changes its time between the backups: its entry does not.
  fs::last_write_time(root_.path() / "Windows/inf/oem11.inf", fs::file_time_type::clock::now());
  ASSERT_EQ(library_.BackupDeviceDriver(device.get(), U16(second).c_str(), nullptr), 0u);
  EXPECT_EQ(device->Package, package);
  EXPECT_EQ(ReadFile(first), ReadFile(second));
}

TEST_F(DriverBackupTest, LargeDriversSpanSeveralFoldersAndABareNameLandsInTheCurrentFolder) {
  Record device(kGeForce);
  ASSERT_EQ(library_.BackupDeviceDriver(device.get(), U16(root_.path() / "probe.zip").c_str(), nullptr), 0u);
  // Make the first copied file 3 MiB of mixed data: the folder holding it
  // passes the 1 MiB threshold, so the files after it start another folder.
  std::string host = platform::Utf16ToUtf8(device->Package->Files[0]).substr(3);
  for (auto& c : host)
    if (c == '\\') c = '/';
  fs::path big = platform::ResolveNoCase(root_.path() / host);
  std::mt19937 random(7);
  std::string bytes;
  for (int i = 0; i < 3 << 20; ++i) bytes.push_back(i % 3 ? static_cast<char>(random()) : 'a');
  std::ofstream(big, std::ios::binary) << bytes;

  fs::path previous = fs::current_path();
  fs::current_path(root_.path());
  uint32_t result = library_.BackupDeviceDriver(device.get(), u"bare.zip", nullptr);
  fs::current_path(previous);
  ASSERT_EQ(result, 0u);
  fs::path archive = root_.path() / "bare.zip";
  int status = -1;
  std::string tested = RunCommand("cabextract -t " + Quoted(archive), &status);
  EXPECT_EQ(status, 0) << tested;
  // Folder count: the 16-bit field after the header's first fields.
  std::string header = ReadFile(archive).substr(0, 36);
  ASSERT_EQ(header.substr(0, 4), "MSCF");
  uint16_t folders = static_cast<uint8_t>(header[26]) | static_cast<uint8_t>(header[27]) << 8;
  EXPECT_GE(folders, 2);
}

TEST_F(DriverBackupTest, ARestoreOnAnotherMachineInstallsTheBackedUpDriver) {
  // The backup of this machine's NIC driver...
  Record device(kNic);
  fs::path archive = root_.path() / "nic.zip";
  ASSERT_EQ(library_.BackupDeviceDriver(device.get(), U16(archive).c_str(), nullptr), 0u);
  std::string installed = SnapshotVersion(library_, kNic);
  ASSERT_EQ(installed, "5.728.825.2009");

  // ...restored on a second copy of the machine whose NIC has an older driver.
  TempMachineRoot other;
  CopySampleMachine(other);
  fs::path database = other.path() / "devices/devices.xml";
  std::string text = ReadFile(database);
  size_t at = text.find("5.728.0825.2009");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 15, "5.611.0701.2006");
  text.replace(text.find("8-25-2009"), 9, "7-01-2006");
  std::ofstream(database, std::ios::binary | std::ios::trunc) << text;
  fs::remove(other.path() / "Windows/inf/oem11.inf");
  ASSERT_EQ(SnapshotVersion(library_, kNic), "5.611.701.2006");

  int reboot = -1;
  EXPECT_EQ(library_.RestoreDeviceDriver(nullptr, U16(archive).c_str(), &reboot), 0u);
  EXPECT_EQ(reboot, 0);
  EXPECT_EQ(SnapshotVersion(library_, kNic), installed);
  EXPECT_TRUE(TemporaryFolders().empty());
  // The installer's lines reach the log in the Windows folder.
  std::string log = ReadFile(other.path() / "Windows/kelvo.log");
  EXPECT_FALSE(log.empty());
  EXPECT_NE(log.find(": 0: "), std::string::npos) << log;
}

// Writes a cabinet of named text files.
fs::path WriteCabinet(const fs::path& folder, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  fs::path sources = folder / (name + ".src");
  fs::create_directories(sources);
  platform::CabinetWriter writer(folder / name);
  int i = 0;
  for (const auto& [stored, content] : files) {
    fs::path source = sources / std::to_string(i++);
    std::ofstream(source, std::ios::binary) << content;
    EXPECT_TRUE(writer.AddFile(source, stored, platform::kDosEpoch, 0)) << writer.Error();
  }
  EXPECT_TRUE(writer.Flush()) << writer.Error();
  return folder / name;
}

TEST_F(DriverBackupTest, ArchivesThatCantInstallGiveTheirCodesAndLeaveNoTemporaryFolder) {
  fs::path zip = root_.path() / "package.zip";
  std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(200, 'z');
  fs::path noInf = WriteCabinet(root_.path(), "noinf.cab", {{"readme.txt", "no driver here"}});
  fs::path badInf = WriteCabinet(root_.path(), "badinf.cab", {{"bad.inf", "[Version]\r\nSignature=\"$Nonsense$\"\r\n"}});
  // An entry that would climb out of the temporary folder: written under a
  // harmless name of the same length, then renamed inside the file table.
  fs::path escape = WriteCabinet(root_.path(), "escape.cab", {{"a.inf", "[Version]\r\n"}, {"xx_evil.txt", "x"}});
  std::string bytes = ReadFile(escape);
  bytes.replace(bytes.find("xx_evil.txt"), 11, "..\\evil.txt");
  std::ofstream(escape, std::ios::binary | std::ios::trunc) << bytes;

  struct Case {
    const char* what;
    fs::path archive;
    uint32_t expected;
  } cases[] = {
      {"a ZIP archive", zip, 6},
      {"a missing archive", root_.path() / "absent.cab", 6},
      {"a cabinet without an INF", noInf, 7},
      {"an entry leaving the folder", escape, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int reboot = 0;
    EXPECT_EQ(library_.RestoreDeviceDriver(nullptr, U16(c.archive).c_str(), &reboot), c.expected);
    EXPECT_TRUE(TemporaryFolders().empty());
  }
  EXPECT_FALSE(fs::exists(platform::TempFolder()->parent_path() / "evil.txt"));

  // A package the installer refuses: its own code, and its lines in the log.
  int reboot = 0;
  uint32_t refused = library_.RestoreDeviceDriver(nullptr, U16(badInf).c_str(), &reboot);
  EXPECT_NE(refused, 0u);
  EXPECT_NE(refused, 6u);
  EXPECT_NE(refused, 7u);
  EXPECT_TRUE(TemporaryFolders().empty());
  std::string log = ReadFile(root_.path() / "Windows/kelvo.log");
  char code[16];
  std::snprintf(code, sizeof code, ": %#x: ", refused);
  EXPECT_NE(log.find(code), std::string::npos) << log;
}

TEST_F(DriverBackupTest, RestoresOnSeveralThreadsAtOnceEachInstallTheirOwnPackage) {
  Record nic(kNic), geforce(kGeForce);
  fs::path nicArchive = root_.path() / "nic.zip", geforceArchive = root_.path() / "geforce.zip";
  ASSERT_EQ(library_.BackupDeviceDriver(nic.get(), U16(nicArchive).c_str(), nullptr), 0u);
  ASSERT_EQ(library_.BackupDeviceDriver(geforce.get(), U16(geforceArchive).c_str(), nullptr), 0u);
  uint32_t results[2] = {99, 99};
  int reboots[2] = {0, 0};
  std::thread a([&] { results[0] = library_.RestoreDeviceDriver(nullptr, U16(nicArchive).c_str(), &reboots[0]); });
  std::thread b([&] { results[1] = library_.RestoreDeviceDriver(nullptr, U16(geforceArchive).c_str(), &reboots[1]); });
  a.join();
  b.join();
  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  EXPECT_TRUE(TemporaryFolders().empty());
  EXPECT_EQ(SnapshotVersion(library_, kNic), "5.728.825.2009");
  EXPECT_EQ(SnapshotVersion(library_, kGeForce), "6.14.11.7519");
}

}  // namespace
