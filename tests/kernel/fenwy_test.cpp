// The install engine on small machines of the test's own and on copies of the
// sample desktop: lookups over the whole device list, the install list built
// from a folder of packages, and packages made by the library's backup
// installed one by one into another machine.
#include "kernel/fenwy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/device_key.h"
#include "kernel/device_library.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

namespace fs = std::filesystem;
using kernel_testing::CopySampleMachine;
using kernel_testing::Md5Hex;
using kernel_testing::ProgramDir;
using kernel_testing::RegisterControl;
using kernel_testing::WriteDatabase;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// Text conversions used to compare the engine's UTF-16 fields and to build paths and profile keys.
std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }
std::u16string Text16(std::string_view text) { return platform::Utf8ToUtf16(text); }
std::u16string U16(const fs::path& path) { return platform::PathToUtf16(path); }

// The key of a device whose only hardware ID is `id`.
std::u16string KeyOf(std::string_view id) { return Text16(Md5Hex(std::string(id) + "\r\n")); }

// Devices the snapshot of the proxy would drop stay visible to the engine.
constexpr char kSmallMachine[] = R"(
  <Class guid="{4D36E972-E325-11CE-BFC1-08002BE10318}" name="Net" description="网络适配器"/>
  <Device id="NET\HIDDEN\0" status="0x40000000">
    <DeviceDesc>Hidden adapter</DeviceDesc>
    <HardwareID><String>hidden</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
  <Device id="NET\NOIDS\0"><HardwareID/><ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID></Device>
  <Device id="NET\FIRST\0" status="0x0180200A">
    <DeviceDesc>First adapter</DeviceDesc>
    <HardwareID><String>first</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
    <Mfg>Maker One</Mfg>
    <DriverKey>
      <Value name="DriverDesc">First adapter</Value>
      <Value name="ProviderName">Provider One</Value>
      <Value name="DriverDate">6-23-2008</Value>
      <Value name="DriverVersion">1.2.3.4</Value>
    </DriverKey>
  </Device>
  <Device id="NET\NODRIVER\0" status="0x0180200A">
    <DeviceDesc>Adapter without driver</DeviceDesc>
    <HardwareID><String>nodriver</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
  <Device id="NET\SKIPPED\0" status="0x00001000">
    <DeviceDesc>Skipped adapter</DeviceDesc>
    <HardwareID><String>skipped</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
  <Device id="X\UNLISTED\0" status="0x0180200A">
    <DeviceDesc>Unlisted class device</DeviceDesc>
    <HardwareID><String>unlisted</String></HardwareID>
    <ClassGUID>{11111111-2222-3333-4444-555555555555}</ClassGUID>
  </Device>
)";

// Each test gets a fresh copy of the small machine and an engine initialised on it; the database
// is written and the control registered before Init, since the lifecycle test shows Init returning
// 0 when no program folder is registered.
class SmallMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDatabase(root_, kSmallMachine);
    RegisterControl();
    ASSERT_EQ(engine_.Init(0), 1);
    folder_ = root_.path() / "packages";
    fs::create_directories(folder_);
  }
  void TearDown() override { engine_.Uninit(); }

  // The file holds one byte; the install list cases rely only on its name, a key plus .zip.
  void Touch(const std::u16string& name) const { std::ofstream(folder_ / platform::PathFromUtf16(name)) << "x"; }
  // The "(missing)" default tells a key that was never written apart from one written empty.
  std::string Value(std::u16string_view section, std::u16string_view key) const {
    return U8(platform::GetProfileString(folder_ / "install.ini", section, key, u"(missing)", 260));
  }

  // Declared before engine_, so when the fixture is destroyed the engine goes first and the
  // machine copy it read is removed last.
  TempMachineRoot root_;
  CFenwy engine_;
  fs::path folder_;
};

// Lookups reach devices the proxy's snapshot would drop, such as the hidden one, accept the key in
// lower case, and give null for an unknown key, an empty key or a null pointer.
TEST_F(SmallMachineTest, LookupsCoverEveryRecordAndIgnoreTheKeysCase) {
  struct Case {
    std::u16string key;
    const char* instance;  // null: no device
  } cases[] = {
      {KeyOf("first"), "NET\\FIRST\\0"},
      {platform::ToLower(KeyOf("first")), "NET\\FIRST\\0"},
      {KeyOf("hidden"), "NET\\HIDDEN\\0"},
      {KeyOf("absent"), nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.key));
    _DRV_DEVICE* device = engine_.GetDrvObject(c.key.c_str());
    if (!c.instance) {
      EXPECT_EQ(device, nullptr);
      continue;
    }
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(U8(device->DeviceId), c.instance);
  }
  EXPECT_EQ(engine_.GetDrvObject(nullptr), nullptr);

  _DRV_CLASS* net = engine_.GetClassObject(engine_.GetDrvObject(KeyOf("first").c_str()));
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(U8(net->ClassName), "Net");
  // The unlisted device is found, but its class GUID is not among the machine's listed classes, so
  // it has no class object.
  EXPECT_EQ(engine_.GetClassObject(engine_.GetDrvObject(KeyOf("unlisted").c_str())), nullptr);
  EXPECT_EQ(engine_.GetClassObject(nullptr), nullptr);
}

// The cases give 1 once a regular .zip file is present, even for a key no device has and with no
// install.ini written; an empty folder, a directory named folder.zip, a text file or a missing
// folder give 0.
TEST_F(SmallMachineTest, AFolderWithoutPackagesOrWithOnlyForeignOnesWritesNothing) {
  EXPECT_EQ(engine_.CreateInstallList(U16(folder_).c_str()), 0);
  fs::create_directories(folder_ / "folder.zip");
  Touch(u"readme.txt");
  EXPECT_EQ(engine_.CreateInstallList(U16(folder_).c_str()), 0);

  Touch(KeyOf("absent") + u".zip");
  EXPECT_EQ(engine_.CreateInstallList(U16(folder_).c_str()), 1);
  EXPECT_FALSE(fs::exists(folder_ / "install.ini"));
  EXPECT_EQ(engine_.CreateInstallList(U16(root_.path() / "no such folder").c_str()), 0);
}

TEST_F(SmallMachineTest, InstallListTakesPackageInfoFirstThenTheDevicesOwnValues) {
  const auto first = KeyOf("first"), noDriver = KeyOf("nodriver"), skipped = KeyOf("skipped");
  Touch(first + u".zip");
  Touch(platform::ToLower(noDriver) + u".ZIP");
  Touch(skipped + u".zip");
  // The package information file describes the first package in part and
  // lacks a section for the other.
  auto info = folder_ / "drvinfo.ini";
  platform::WriteProfileString(info, first, u"desc", u"Packaged adapter");
  platform::WriteProfileString(info, first, u"version", u"9.9.9.9");
  // An earlier list: its sections and keys stay, values are overwritten.
  auto list = folder_ / "install.ini";
  platform::WriteProfileString(list, u"EARLIER", u"desc", u"kept");
  platform::WriteProfileString(list, first, u"desc", u"old");
  platform::WriteProfileString(list, first, u"extra", u"kept too");

  ASSERT_EQ(engine_.CreateInstallList(U16(folder_).c_str()), 1);

  auto sections = platform::GetProfileSectionNames(list);
  // Three sections: the earlier list's own plus the two packages; the skipped device's package
  // adds none, though its file is in the folder.
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0], u"EARLIER");
  EXPECT_EQ(Value(u"EARLIER", u"desc"), "kept");
  EXPECT_EQ(Value(first, u"extra"), "kept too");
  EXPECT_EQ(Value(skipped, u"desc"), "(missing)");

  struct Case {
    std::u16string section;
    const char* key;
    const char* value;
  } cases[] = {
      {first, "desc", "Packaged adapter"},
      {first, "version", "9.9.9.9"},
      {first, "date", "2008-06-23"},
      {first, "manufactory", "Maker One"},
      {first, "provider", "Provider One"},
      // The section is named as the package file is.
      {platform::ToLower(noDriver), "desc", "Adapter without driver"},
      {platform::ToLower(noDriver), "version", ""},
      {platform::ToLower(noDriver), "date", ""},
      {platform::ToLower(noDriver), "manufactory", ""},
      {platform::ToLower(noDriver), "provider", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.section, Text16(c.key)), c.value) << U8(c.section) << " " << c.key;
  // Keys in the order every writer writes them.
  auto keys = platform::GetProfileKeys(list, noDriver);
  std::vector<std::u16string> expected = {u"desc", u"version", u"date", u"manufactory", u"provider"};
  EXPECT_EQ(keys, expected);
}

// Init fails on a machine root with no registered program folder, yet Uninit and the lookups still
// answer, and Fenwy with no device returns a nonzero code rather than 0.
TEST(FenwyLifecycleTest, InitFailsWithoutTheLibraryAndUninitClearsTheEngine) {
  TempMachineRoot root;
  // No program folder registered: the test's own folder holds no library.
  CFenwy engine;
  EXPECT_EQ(engine.Init(0), 0);
  EXPECT_EQ(engine.Uninit(), 1);
  EXPECT_EQ(engine.GetDrvObject(u"0"), nullptr);
  EXPECT_EQ(engine.IsNeedReboot(), 0);
  EXPECT_NE(engine.Fenwy(nullptr, u"0", U16(root.path()).c_str()), 0u);

  WriteDatabase(root, kSmallMachine);
  RegisterControl();
  ASSERT_EQ(engine.Init(0), 1);
  // A copy shares the lists; the original uninitialises them once.
  CFenwy copy(engine);
  // The copy returns the very same record pointer, which shows the lists are shared rather than
  // rebuilt.
  EXPECT_EQ(copy.GetDrvObject(KeyOf("first").c_str()), engine.GetDrvObject(KeyOf("first").c_str()));
  EXPECT_EQ(engine.Uninit(), 1);
  EXPECT_EQ(engine.GetDrvObject(KeyOf("first").c_str()), nullptr);
  // Init again after Uninit takes fresh lists through the kept binding.
  EXPECT_EQ(engine.Init(0), 1);
  EXPECT_NE(engine.GetDrvObject(KeyOf("first").c_str()), nullptr);
  engine.Uninit();
}

// Real packages: the driver of three sample devices backed up on one copy of
// the desktop, whose display driver asks for a restart, and installed into
// another copy whose network driver is older.
TEST(FenwyPackagesTest, BackedUpPackagesInstallOneByOneWithTheRebootFlag) {
  // The three sample devices whose drivers are backed up, found by instance ID in the library's
  // device list.
  const std::u16string geforceId = u"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1\\4&2A5FE4D2&0&0008";
  const std::u16string nicId = u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0";
  const std::u16string cameraId = u"USB\\VID_0C45&PID_613C\\5&1A9E8A3&0&2";

  TempMachineRoot source;
  CopySampleMachine(source);
  RegisterControl();
  {
    // Adds a Reboot line right after the section header in the source copy's INF, so installing
    // the package backed up from it asks for a restart; find('\n') + 1 places the line at the
    // start of the next line.
    auto inf = source.path() / "Windows/inf/oem9.inf";
    std::string text = ReadFile(inf);
    size_t at = text.find("[nv4_WS_NV3x.NTx86]");
    ASSERT_NE(at, std::string::npos);
    text.insert(text.find('\n', at) + 1, "Reboot\r\n");
    std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;
  }
  // The library is bound directly to build the device list and write backups, alongside the
  // engine, whose lookups are checked against the same list.
  velmor::DeviceLibrary library;
  ASSERT_TRUE(velmor::BindDeviceLibrary(ProgramDir(), library));
  fs::path folder = source.path() / "packages";
  fs::create_directories(folder);
  std::map<std::u16string, std::u16string> keys;  // instance ID -> device key
  {
    CFenwy engine;
    ASSERT_EQ(engine.Init(1), 1);
    _DRV_DEVICE* list = nullptr;
    uint32_t count = library.MakeDeviceList(&list);
    for (uint32_t i = 0; i < count; ++i) {
      std::u16string id = list[i].DeviceId;
      if (id != geforceId && id != nicId && id != cameraId) continue;
      // The key comes from the device's hardware IDs, and the engine must map it back to the same
      // instance, tying the library's list to the engine's lookups.
      auto key = *velmor::MakeDeviceKey(list[i].HardwareIds);
      keys[id] = key;
      EXPECT_EQ(engine.GetDrvObject(key.c_str())->DeviceId, id);
      // Each archive is named key.zip, the name CreateInstallList matches against the target's
      // devices.
      auto archive = folder / platform::PathFromUtf16(key + u".zip");
      EXPECT_EQ(library.BackupDeviceDriver(&list[i], U16(archive).c_str(), nullptr), 0u) << U8(id);
    }
    // The IDs were copied into std::u16string before the list is freed.
    library.FreeDeviceList(list);
    engine.Uninit();
  }
  ASSERT_EQ(keys.size(), 3u);

  TempMachineRoot target;
  CopySampleMachine(target);
  RegisterControl();
  {
    // The target's database gets an older network driver version and one INF file is removed, so
    // the installed driver differs from the backed-up one.
    auto database = target.path() / "devices/devices.xml";
    std::string text = ReadFile(database);
    text.replace(text.find("5.728.0825.2009"), 15, "5.611.0701.2006");
    std::ofstream(database, std::ios::binary | std::ios::trunc) << text;
    fs::remove(target.path() / "Windows/inf/oem11.inf");
  }

  CFenwy engine;
  ASSERT_EQ(engine.Init(0), 1);
  // The stored text 5.611.0701.2006 reads back as 5.611.701.2006, each part shown as a plain
  // number.
  EXPECT_EQ(U8(engine.GetDrvObject(keys[nicId].c_str())->Driver->Version), "5.611.701.2006");
  ASSERT_EQ(engine.CreateInstallList(U16(folder).c_str()), 1);
  auto sections = platform::GetProfileSectionNames(folder / "install.ini");
  ASSERT_EQ(sections.size(), 3u);
  // Packages install in section order; the flag is expected set only right after the display
  // package, so each Fenwy call sets it afresh rather than adding to it, whatever the order.
  for (const auto& key : sections) {
    SCOPED_TRACE(U8(key));
    _DRV_DEVICE* device = engine.GetDrvObject(key.c_str());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(engine.Fenwy(device, key.c_str(), U16(folder).c_str()), 0u);
    EXPECT_EQ(engine.IsNeedReboot() != 0, key == keys[geforceId]);
  }
  // A missing package: the restore's own code, and no restart.
  EXPECT_EQ(engine.Fenwy(nullptr, keys[geforceId].c_str(), U16(target.path()).c_str()), 6u);
  EXPECT_EQ(engine.IsNeedReboot(), 0);
  EXPECT_EQ(engine.Fenwy(nullptr, keys[geforceId].c_str(), U16(folder).c_str()), 0u);
  EXPECT_NE(engine.IsNeedReboot(), 0);
  engine.Uninit();
  // Uninit clears the reboot flag as well as the lists.
  EXPECT_EQ(engine.IsNeedReboot(), 0);

  // A fresh snapshot shows the installed network driver.
  ASSERT_EQ(engine.Init(0), 1);
  // Initialising again takes a fresh snapshot, in which the network driver now reads
  // 5.728.825.2009 from the installed package.
  EXPECT_EQ(U8(engine.GetDrvObject(keys[nicId].c_str())->Driver->Version), "5.728.825.2009");
  engine.Uninit();
}

}  // namespace
