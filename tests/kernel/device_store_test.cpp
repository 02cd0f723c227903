/*
 * Tests the kernel's device side: the device key digest of a device's hardware IDs, choosing the
 * device library build from the system version, and the snapshot a CDeviceStore takes through that
 * library. It also covers parsing the server's device-detail XML into the store's server data.
 * Snapshot tests write a device database into a TempMachineRoot and bind the library from
 * ProgramDir(). Detail tests hand pugixml documents straight to the store and read the results
 * under the lock that ReadServerData returns.
 */
#include "kernel/device_store.h"

#include <gtest/gtest.h>

#include "kernel/device_key.h"
#include "platform/text.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using kernel_testing::Md5Hex;
using kernel_testing::ProgramDir;
using kernel_testing::WriteDatabase;
using testing_support::TempMachineRoot;
using velmor::CDeviceStore;

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Each ID is followed by CRLF before hashing, so {"abc"} hashes "abc\r\n", and the key is
// uppercase hex.
TEST(DeviceKeyTest, DigestOfTheHardwareIdsWithLineEnds) {
  TempMachineRoot root;
  const char16_t* abc[] = {u"abc", nullptr};
  EXPECT_EQ(U8(*velmor::MakeDeviceKey(abc)), "C13B6AFECF97EA6B38D21A8F5167FA1E");
  // Several IDs, one of them not ASCII: the ANSI code page's bytes (936 here).
  const char16_t* two[] = {u"USB\\VID_046D", u"摄像头", nullptr};
  EXPECT_EQ(U8(*velmor::MakeDeviceKey(two)), Md5Hex("USB\\VID_046D\r\n\xC9\xE3\xCF\xF1\xCD\xB7\r\n"));
  const char16_t* none[] = {nullptr};
  // An empty list and a null pointer both give no key.
  EXPECT_FALSE(velmor::MakeDeviceKey(none));
  EXPECT_FALSE(velmor::MakeDeviceKey(nullptr));
}

// The folder depends on major.minor: 5.0 gives win2000, 5.1 gives winxp, and 5.2, 6.0 and 6.1 give
// vista. Any other version, another platform ID, or a failed query (nullopt) gives winxp.
TEST(DeviceLibraryTest, GenerationSubfolderFollowsTheSystemVersion) {
  using platform::OsVersion;
  struct Case {
    uint32_t major, minor, platformId;
    const char* folder;
  } cases[] = {{5, 0, 2, "win2000"}, {5, 1, 2, "winxp"}, {5, 2, 2, "vista"}, {6, 0, 2, "vista"},
               {6, 1, 2, "vista"},   {4, 0, 2, "winxp"}, {10, 0, 2, "winxp"}, {4, 10, 1, "winxp"}};
  for (const auto& c : cases) {
    OsVersion v{c.major, c.minor, 0, c.platformId, {}};
    EXPECT_EQ(velmor::DeviceLibrarySubfolder(v), c.folder) << c.major << "." << c.minor;
  }
  EXPECT_EQ(velmor::DeviceLibrarySubfolder(std::nullopt), "winxp");
}

// The registry's CurrentVersion decides which build is bound, and the name of the library's parent
// folder shows the choice. A failed version query binds winxp.
TEST(DeviceLibraryTest, BindsTheBuildOfTheRunningSystem) {
  struct Case {
    const char* registry;
    const char* folder;
  } cases[] = {
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n\"CurrentVersion\"=\"5.2\"\r\n", "vista"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n\"CurrentVersion\"=\"5.0\"\r\n", "win2000"},
      {"[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"FailVersionQuery\"=dword:00000001\r\n", "winxp"},
  };
  for (const auto& c : cases) {
    TempMachineRoot root;
    root.WriteRegistry(c.registry);
    CDeviceStore store;
    ASSERT_EQ(store.BindAndSnapshot(ProgramDir()), 1);
    EXPECT_EQ(store.library().path.parent_path().filename(), c.folder);
    // Every build has the driver operations as well as the lists.
    EXPECT_NE(store.library().OpenDevicePropertiesPage, nullptr);
    EXPECT_NE(store.library().BackupDeviceDriver, nullptr);
    EXPECT_NE(store.library().RestoreDeviceDriver, nullptr);
  }
}

TEST(DeviceStoreTest, MissingLibraryFailsTheSnapshot) {
  TempMachineRoot root;
  CDeviceStore store;
  // root.path() holds no library, so binding fails with 0 and the device list stays empty.
  EXPECT_EQ(store.BindAndSnapshot(root.path()), 0);
  EXPECT_TRUE(store.devices().empty());
}

// Every rule of the snapshot, each on a device of its own.
constexpr char kFilterMachine[] = R"(
  <Class guid="{4D36E972-E325-11CE-BFC1-08002BE10318}" name="Net" description="网络适配器"/>
  <Class guid="{8ECC055D-047F-11D1-A537-0000F8753ED1}" name="LegacyDriver" description="非即插即用驱动程序"/>
  <Device id="NET\HIDDEN\0" status="0x40000000">
    <HardwareID><String>hidden</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
  <Device id="ROOT\LEGACY_BEEP\0000" status="0x0000000A">
    <HardwareID><String>legacy</String></HardwareID>
    <ClassGUID>{8ECC055D-047F-11D1-A537-0000F8753ED1}</ClassGUID>
  </Device>
  <Device id="NET\NOIDS\0"><HardwareID/><ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID></Device>
  <Device id="NET\NOLIST\0"><ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID></Device>
  <Device id="X\UNLISTED\0">
    <DeviceDesc>Unlisted class device</DeviceDesc>
    <HardwareID><String>unlisted</String></HardwareID>
    <ClassGUID>{11111111-2222-3333-4444-555555555555}</ClassGUID>
  </Device>
  <Device id="NET\FIRST\0" status="0x0180200A">
    <DeviceDesc>First</DeviceDesc>
    <HardwareID><String>abc</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
  <Device id="NET\SECOND\0" state="absent">
    <DeviceDesc>Second, same IDs</DeviceDesc>
    <HardwareID><String>abc</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
)";

TEST(DeviceStoreTest, SnapshotKeepsOnlyVisiblePlugAndPlayDevicesOfListedClasses) {
  TempMachineRoot root;
  WriteDatabase(root, kFilterMachine);
  CDeviceStore store;
  ASSERT_EQ(store.BindAndSnapshot(ProgramDir()), 1);

  // Both listed classes stay in the map, even the one left with no device.
  ASSERT_EQ(store.classes().size(), 2u);
  ASSERT_EQ(store.devices().size(), 1u);
  const auto* entry = store.FindDevice(u"C13B6AFECF97EA6B38D21A8F5167FA1E");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(U8(entry->record->DeviceId), "NET\\FIRST\\0");  // the first of two with the same key
  // The snapshot alone gives each device a database ID of 0.
  EXPECT_EQ(entry->databaseId, 0);
  // The duplicate was counted before it was dropped.
  EXPECT_EQ(store.classes().at(u"{4D36E972-E325-11CE-BFC1-08002BE10318}").deviceCount, 2);
  // The legacy device isn't counted, unlike the duplicate.
  EXPECT_EQ(store.classes().at(u"{8ECC055D-047F-11D1-A537-0000F8753ED1}").deviceCount, 0);
  EXPECT_NE(store.FindClass(entry->record->ClassGuid), nullptr);
  EXPECT_EQ(store.FindDevice(u"c13b6afecf97ea6b38d21a8f5167fa1e"), nullptr);  // keys compare exactly

  // ReleaseLists empties both the device map and the class map.
  store.ReleaseLists();
  EXPECT_TRUE(store.devices().empty());
  EXPECT_TRUE(store.classes().empty());
}

TEST(DeviceStoreTest, BackupCapableNeedsADriverAndNoProblemAlone) {
  _DRV_DRIVER driver{};
  _DRV_DEVICE device{};
  // entry points at `device`, so each case only has to rewrite device's fields.
  velmor::DeviceEntry entry{&device, u"K", 0};
  struct Case {
    _DRV_DRIVER* driver;
    uint32_t status;
    bool capable;
  } cases[] = {{&driver, 0x0180200A, true}, {&driver, 0x400, false}, {&driver, 0x0180240A, true}, {nullptr, 0, false}};
  for (const auto& c : cases) {
    device.Driver = c.driver;
    device.Status = c.status;
    EXPECT_EQ(CDeviceStore::IsBackupCapable(entry), c.capable) << std::hex << c.status;
  }
}

pugi::xml_document Document(const char* text) {
  pugi::xml_document document;
  // A document that fails to parse is reported as a test failure but is still returned.
  EXPECT_TRUE(document.load_string(text));
  return document;
}

TEST(DeviceDetailTest, ParsesListsWithTheirDefaults) {
  CDeviceStore store;
  auto document = Document(R"(<Answer>
    <CategoryList><Item><Id>3</Id><Name>网卡</Name><Pic>net.png</Pic></Item><Item><Id>4</Id></Item></CategoryList>
    <ManufactoryList><Item><Id>12</Id></Item><Item><Id>13</Id><Name>Realtek</Name></Item></ManufactoryList>
    <DeviceList><Item>
      <DeviceId>C13B6AFECF97EA6B38D21A8F5167FA1E</DeviceId><DeviceDbId>77x</DeviceDbId><DeviceName>NIC</DeviceName>
      <CategoryId>3</CategoryId><ManufactoryId>-13</ManufactoryId><be_used>1</be_used>
      <VersionList>
        <Item><Id>5</Id><Name>5.728</Name><SystemVersion>2</SystemVersion><Date>2009-8-25</Date>
              <IsUpload>1</IsUpload><Size>123456</Size><Provider>Realtek</Provider><Manufactory>Realtek</Manufactory></Item>
        <Item><Id>6</Id><IsUpload>true</IsUpload></Item>
        <Item><Id>7</Id></Item>
      </VersionList>
    </Item></DeviceList></Answer>)");
  // 1 means the document was parsed and the server data replaced.
  ASSERT_EQ(store.ParseDeviceDetailDocument(document), 1);

  // serverData() is read only while holding the lock that ReadServerData returns.
  auto lock = store.ReadServerData();
  const auto& data = store.serverData();
  EXPECT_EQ(U8(data.categories.at(3).name), "网卡");
  EXPECT_EQ(U8(data.categories.at(3).picture), "net.png");
  // Items without a Name fall back to fixed texts: one for categories, another for manufacturers.
  EXPECT_EQ(U8(data.categories.at(4).name), "未知设备");
  EXPECT_EQ(U8(data.manufacturers.at(12)), "未知厂商");
  const auto* info = store.FindDeviceInfo(u"C13B6AFECF97EA6B38D21A8F5167FA1E");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->databaseId, 77);  // leading digits only
  // A sign is kept, so -13 stays negative.
  EXPECT_EQ(info->manufacturerId, -13);
  EXPECT_EQ(info->inUse, 1);
  EXPECT_TRUE(info->ownName.empty());
  const auto* v5 = CDeviceStore::FindVersion(*info, 5);
  ASSERT_NE(v5, nullptr);
  EXPECT_EQ(v5->uploaded, 1);
  EXPECT_EQ(v5->size, 123456);
  EXPECT_EQ(U8(v5->date), "2009-8-25");
  EXPECT_EQ(CDeviceStore::FindVersion(*info, 6)->uploaded, 0);  // only the text "1" marks it
  EXPECT_EQ(CDeviceStore::FindVersion(*info, 7)->uploaded, 0);
  // An ID absent from the version list gives null.
  EXPECT_EQ(CDeviceStore::FindVersion(*info, 8), nullptr);
}

// A second parse rebuilds every list from the new document: categories and devices not in it
// vanish, and a list the document lacks ends empty.
TEST(DeviceDetailTest, SecondParseReplacesEverything) {
  CDeviceStore store;
  store.ParseDeviceDetailDocument(Document(
      "<a><CategoryList><Item><Id>1</Id></Item><Item><Id>2</Id></Item></CategoryList>"
      "<ManufactoryList><Item><Id>1</Id></Item></ManufactoryList>"
      "<DeviceList><Item><DeviceId>K1</DeviceId></Item><Item><DeviceId>K2</DeviceId></Item></DeviceList></a>"));
  ASSERT_EQ(store.ParseDeviceDetailDocument(
                Document("<b><CategoryList><Item><Id>2</Id></Item></CategoryList><DeviceList><Item><DeviceId>K2</DeviceId></Item></DeviceList></b>")),
            1);
  auto lock = store.ReadServerData();
  EXPECT_EQ(store.serverData().categories.size(), 1u);
  EXPECT_TRUE(store.serverData().manufacturers.empty());  // the list is gone, so is the map's content
  EXPECT_EQ(store.FindDeviceInfo(u"K1"), nullptr);
  EXPECT_NE(store.FindDeviceInfo(u"K2"), nullptr);
}

TEST(DeviceDetailTest, SavedFileThatIsMissingOrNotXmlLeavesTheDataAlone) {
  TempMachineRoot root;
  CDeviceStore store;
  store.ParseDeviceDetailDocument(Document("<a><CategoryList><Item><Id>9</Id></Item></CategoryList></a>"));
  // Loading returns 0 both for a missing file and for text that doesn't parse, and the data parsed
  // earlier stays.
  EXPECT_EQ(store.LoadDeviceDetailFile(root.path() / "DeviceDetail.xml"), 0);
  // The elements are left unclosed, so this text doesn't parse.
  root.WriteFile("DeviceDetail.xml", "<ORLN><CategoryList>");
  EXPECT_EQ(store.LoadDeviceDetailFile(root.path() / "DeviceDetail.xml"), 0);
  auto lock = store.ReadServerData();
  EXPECT_EQ(store.serverData().categories.count(9), 1u);
}

TEST(DeviceDetailTest, LeadingInteger) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"42", 42}, {" -7x", -7}, {"+3", 3}, {"x1", 0}, {"", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(velmor::LeadingInteger(c.text), c.value) << c.text;
}

}  // namespace
