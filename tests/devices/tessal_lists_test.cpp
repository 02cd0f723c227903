// The device list: every generation's build, the sample machine, the
// fallbacks of a record, where the list ends, and its capacity.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/guid.h"
#include "platform/text.h"
#include "samples/tools/stress_machine.h"
#include "tests/devices/tessal_library.h"

namespace {

using namespace tessal_testing;
using testing_support::TempMachineRoot;

// Formats the GUID through platform::FormatGuid and converts the UTF-16 result to UTF-8, so it can
// be compared with narrow literals; the expected texts use braces and upper-case hex, even for a
// GUID the database stores in lower case.
std::string GuidText(const platform::Guid& guid) { return platform::Utf16ToUtf8(platform::FormatGuid(guid)); }

// The parameter is a build name that goes to the TessalLibrary constructor; the instantiation
// below runs the same check for three of them.
class EveryGeneration : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryGeneration, ListsTheSampleMachineThroughExportsFoundByName) {
  // The root is made and filled with the sample machine before the library is loaded and before
  // any list is made, so the lists read this machine.
  TempMachineRoot root;
  CopySampleMachine(root);
  TessalLibrary library(GetParam());
  // loaded() is checked first so that a failed load prints error(); the next assertion also
  // requires that a successful load leaves no error text.
  ASSERT_TRUE(library.loaded()) << library.error();
  ASSERT_EQ(library.error(), "");

  DeviceList devices(library);
  EXPECT_EQ(devices.count(), 91u);  // every device, hidden, legacy and not present ones included
  ASSERT_NE(devices.records(), nullptr);
  // Find is not used here: the list itself must begin with the HAL root device.
  EXPECT_EQ(Text(devices[0].DeviceId), "ROOT\\ACPI_HAL\\0000");
  EXPECT_TRUE(SlotsAreZero(devices.records(), sizeof(_DRV_DEVICE), devices.count()));

  ClassList classes(library);
  EXPECT_EQ(classes.count(), 22u);  // the class marked not for use is left out
  ASSERT_NE(classes.records(), nullptr);
  // The class list likewise has a fixed first entry.
  EXPECT_EQ(Text(classes[0].ClassName), "Computer");
  EXPECT_TRUE(SlotsAreZero(classes.records(), sizeof(_DRV_CLASS), classes.count()));
}

// Each name yields one test instance, and every instance expects the same 91 devices and 22
// classes.
INSTANTIATE_TEST_SUITE_P(Builds, EveryGeneration, ::testing::Values("win2000", "winxp", "vista"));

TEST(DeviceList, SampleMachineRecords) {
  TempMachineRoot root;
  CopySampleMachine(root);
  // No generation is named here, so the library's default build is loaded.
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  DeviceList devices(library);

  // A started device with a vendor driver.
  const _DRV_DEVICE* nic = devices.Find(u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0");
  ASSERT_NE(nic, nullptr);
  EXPECT_EQ(Text(nic->DeviceDesc), "Realtek RTL8139 Family PCI Fast Ethernet NIC");
  EXPECT_EQ(GuidText(nic->ClassGuid), "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(nic->Status, 0x0180200Au);
  EXPECT_EQ(nic->Problem, 0u);
  // Strings joins the list with '|'. The 51-character prefix is the whole 44-character first ID,
  // the separator and the first six characters of the second ID. This pins the order without
  // spelling out the rest of the list.
  EXPECT_EQ(Strings(nic->HardwareIds).substr(0, 51), "PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10|PCI\\VE");
  EXPECT_NE(nic->CompatibleIds, nullptr);
  // Location text from the sample machine in Chinese; it must survive the UTF-16 to UTF-8
  // conversion unchanged.
  EXPECT_EQ(Text(nic->Location), "PCI 总线 2、设备 8、功能 0");
  ASSERT_NE(nic->Driver, nullptr);
  EXPECT_EQ(Text(nic->Driver->Version), "5.728.825.2009");
  EXPECT_EQ(Text(nic->Driver->Date), "2009-08-25");
  EXPECT_EQ(Text(nic->Driver->Provider), "Realtek Semiconductor Corp.");
  EXPECT_EQ(Text(nic->Driver->Manufactory), "Realtek");
  // Records in a made list never carry a package; only the package query fills it.
  EXPECT_EQ(nic->Package, nullptr);

  // Friendly name wins over the description; Chinese text arrives intact.
  const _DRV_DEVICE* lpt = devices.Find(u"ACPI\\PNP0400\\4&1D401FB5&0");
  ASSERT_NE(lpt, nullptr);
  // DeviceDesc holds the friendly name when one exists, so the field is named for its fallback.
  EXPECT_EQ(Text(lpt->DeviceDesc), "ECP 打印机端口 (LPT1)");

  // Installed but not present: listed, with status and problem 0, driver kept.
  const _DRV_DEVICE* flash = devices.Find(u"USB\\VID_0781&PID_5406\\0000161A5ED0B1B9");
  ASSERT_NE(flash, nullptr);
  // A device that is not present reports status 0 and problem 0 rather than stale values, yet its
  // driver record is still built.
  EXPECT_EQ(flash->Status, 0u);
  EXPECT_EQ(flash->Problem, 0u);
  EXPECT_NE(flash->Driver, nullptr);

  // Never installed: no class GUID, a problem, no driver.
  const _DRV_DEVICE* modem = devices.Find(u"PCI\\VEN_8086&DEV_24C6&SUBSYS_18261043&REV_02\\3&61AAA01&0&FE");
  ASSERT_NE(modem, nullptr);
  EXPECT_EQ(GuidText(modem->ClassGuid), "{4D36E97E-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(modem->Problem, 28u);
  // The problem code comes with the has-problem bit set in the status.
  EXPECT_EQ(modem->Status & kDrvStatusHasProblem, kDrvStatusHasProblem);
  EXPECT_EQ(modem->Driver, nullptr);

  // Legacy drivers carry no hardware IDs.
  const _DRV_DEVICE* beep = devices.Find(u"ROOT\\LEGACY_BEEP\\0000");
  ASSERT_NE(beep, nullptr);
  EXPECT_EQ(beep->HardwareIds, nullptr);
  // The class GUID of a legacy driver is the library's legacy-driver constant.
  EXPECT_TRUE(beep->ClassGuid == kDrvLegacyDriverClass);

  // The two volumes share one hardware-ID list.
  const _DRV_DEVICE* c = devices.Find(u"STORAGE\\VOLUME\\1&30A96598&0&SIGNATURE3A6B3A6BOFFSET7E00LENGTH4E1F8F600");
  const _DRV_DEVICE* d = devices.Find(u"STORAGE\\VOLUME\\1&30A96598&0&SIGNATURE3A6B3A6BOFFSET4E2006E00LENGTH0D5D3B9200");
  // Both volumes must be found before their lists are read.
  ASSERT_TRUE(c && d);
  EXPECT_EQ(Strings(c->HardwareIds), "STORAGE\\Volume");
  // The lists are compared as joined text.
  EXPECT_EQ(Strings(d->HardwareIds), Strings(c->HardwareIds));

  uint32_t hidden = 0;
  // Counts the records whose status carries the no-show bit; the test only requires at least five
  // of them.
  for (uint32_t i = 0; i < devices.count(); ++i) hidden += (devices[i].Status & kDrvStatusNoShowInDm) != 0;
  EXPECT_GE(hidden, 5u);
}

TEST(DeviceList, FallbacksForMissingAndMistypedProperties) {
  TempMachineRoot root;
  // The length is over the limit, so the description must come back cut to 255 characters.
  std::string longText(300, 'x');
  // 254 letters and a character outside the basic plane: the cut must not split it.
  std::string pairAtCut = std::string(254, 'y') + "\xF0\x9F\x98\x80" + "tail";
  // The devices are listed in document order, so the indexes below follow the Device elements from
  // top to bottom.
  WriteDatabase(root, R"(
  <Device id="ROOT\BARE\0000" status="0x1"/>
  <Device id="ROOT\NAMED\0000">
    <FriendlyName>Friendly</FriendlyName><DeviceDesc>Description</DeviceDesc>
    <HardwareID/>
    <ClassGUID>{4d36e968-e325-11ce-bfc1-08002be10318}</ClassGUID>
  </Device>
  <Device id="ROOT\MISTYPED\0000">
    <FriendlyName type="REG_DWORD">7</FriendlyName><DeviceDesc>Description only</DeviceDesc>
    <HardwareID type="REG_SZ">NOT\A\LIST</HardwareID>
    <CompatibleIDs type="REG_BINARY">41,00</CompatibleIDs>
    <LocationInformation type="REG_MULTI_SZ"><String>slot</String></LocationInformation>
    <ClassGUID>{4D36E968-E325-11CE-BFC1}</ClassGUID>
  </Device>
  <Device id="ROOT\LONG\0000"><DeviceDesc>)" + longText + R"(</DeviceDesc></Device>
  <Device id="ROOT\PAIR\0000"><DeviceDesc>)" + pairAtCut + R"(</DeviceDesc></Device>
  <Device id="ROOT\NOSTATUS\0000" state="no-status" status="0x5"/>
  )");
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  DeviceList devices(library);
  // All six are listed: none of these faults is the kind that ends the list.
  ASSERT_EQ(devices.count(), 6u);

  const _DRV_DEVICE& bare = devices[0];
  // With no friendly name and no description, the text falls back to "Unknown device", and the
  // class GUID falls back to the same value the unscannable GUID gives.
  EXPECT_EQ(Text(bare.DeviceDesc), "Unknown device");
  EXPECT_EQ(GuidText(bare.ClassGuid), "{4D36E97E-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(bare.HardwareIds, nullptr);
  EXPECT_EQ(bare.CompatibleIds, nullptr);
  EXPECT_EQ(bare.Location, nullptr);
  EXPECT_EQ(bare.Driver, nullptr);

  const _DRV_DEVICE& named = devices[1];
  EXPECT_EQ(Text(named.DeviceDesc), "Friendly");
  // The GUID is written in lower case in the file and formatted back in upper case.
  EXPECT_EQ(GuidText(named.ClassGuid), "{4D36E968-E325-11CE-BFC1-08002BE10318}");
  ASSERT_NE(named.HardwareIds, nullptr);  // a list without strings: only the terminator
  EXPECT_EQ(named.HardwareIds[0], nullptr);

  // A value of the wrong type reads as absent; a class GUID that doesn't
  // scan gives the "Other devices" class, not a half-read GUID.
  const _DRV_DEVICE& mistyped = devices[2];
  EXPECT_EQ(Text(mistyped.DeviceDesc), "Description only");
  // A REG_SZ hardware ID is not a list, REG_BINARY compatible IDs are not strings, and a
  // REG_MULTI_SZ location is not a single text: all three read as absent.
  EXPECT_EQ(mistyped.HardwareIds, nullptr);
  EXPECT_EQ(mistyped.CompatibleIds, nullptr);
  EXPECT_EQ(mistyped.Location, nullptr);
  EXPECT_EQ(GuidText(mistyped.ClassGuid), "{4D36E97E-E325-11CE-BFC1-08002BE10318}");

  // 300 letters are cut to 255.
  EXPECT_EQ(Text(devices[3].DeviceDesc), std::string(255, 'x'));
  // The cut falls before the surrogate pair, leaving 254 letters and dropping the pair and the
  // tail.
  EXPECT_EQ(Text(devices[4].DeviceDesc), std::string(254, 'y'));

  // With state "no-status", the status attribute of 0x5 is not reported: status and problem are
  // both 0, and the device is still listed.
  EXPECT_EQ(devices[5].Status, 0u);
  EXPECT_EQ(devices[5].Problem, 0u);
}

TEST(DeviceList, HardwareIdListsKeepOrderAndEndAtAnEmptyString) {
  TempMachineRoot root;
  // &amp; is the XML escape; the expected strings below show a plain '&'.
  WriteDatabase(root, R"(
  <Device id="USB\VID_046D&amp;PID_C016\5&amp;1" status="0">
    <HardwareID><String>USB\VID_046D&amp;PID_C016&amp;REV_0340</String><String>USB\VID_046D&amp;PID_C016</String></HardwareID>
    <CompatibleIDs><String>USB\Class_03</String><String></String><String>after the end</String></CompatibleIDs>
  </Device>)");
  TessalLibrary library;
  DeviceList devices(library);
  ASSERT_EQ(devices.count(), 1u);
  EXPECT_EQ(Strings(devices[0].HardwareIds), "USB\\VID_046D&PID_C016&REV_0340|USB\\VID_046D&PID_C016");
  // The empty string ends the list, so "after the end" is never reached.
  EXPECT_EQ(Strings(devices[0].CompatibleIds), "USB\\Class_03");
  // The strings sit in one buffer, each after its predecessor's terminator.
  EXPECT_EQ(devices[0].HardwareIds[1], devices[0].HardwareIds[0] + 31);
}

// The first device whose record can't be filled ends the list.
TEST(DeviceList, EndsAtTheFirstUnreadableDevice) {
  struct Case {
    const char* name;
    std::string breaker;  // the second device
    uint32_t expected;
  };
  // "ROOT\" has 5 characters, so 195 letters give an ID of 200 characters and 194 letters give
  // 199. An ID of 199 still fits and all three devices are listed; an ID of 200 stops the list
  // after A.
  const Case cases[] = {
      {"node status can't be read", R"(<Device id="ROOT\B\0" state="broken"/>)", 1},
      {"no instance ID", R"(<Device status="0x0180200A"><DeviceDesc>x</DeviceDesc></Device>)", 1},
      {"instance ID of 200 characters", "<Device id=\"ROOT\\" + std::string(195, 'I') + "\"/>", 1},
      {"instance ID of 199 characters still fits", "<Device id=\"ROOT\\" + std::string(194, 'I') + "\"/>", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineRoot root;
    // Every case sandwiches its breaker between A and C. An expected count of 1 means C is lost
    // too: the list does not skip the bad record and go on.
    WriteDatabase(root, R"(<Device id="ROOT\A\0"><HardwareID><String>A</String></HardwareID></Device>)" + c.breaker +
                            R"(<Device id="ROOT\C\0"><HardwareID><String>C</String></HardwareID></Device>)");
    TessalLibrary library;
    DeviceList devices(library);
    EXPECT_EQ(devices.count(), c.expected);
    ASSERT_NE(devices.records(), nullptr);
    // A is always kept, because the list ends only at the first device that can't be read.
    EXPECT_EQ(Text(devices[0].DeviceId), "ROOT\\A\\0");
    EXPECT_TRUE(SlotsAreZero(devices.records(), sizeof(_DRV_DEVICE), devices.count()));
  }
}

TEST(DeviceList, NothingToListGivesZeroAndNoArray) {
  struct Case {
    const char* name;
    const char* file;  // null: no database at all
  };
  // "not XML" is an unclosed document. The last case gives zero even though B after the broken
  // device could be read.
  const Case cases[] = {
      {"no database", nullptr},
      {"not XML", "<DeviceDatabase><Device id=\"ROOT\\A\\0\">"},
      {"another document", "<Other><Device id=\"ROOT\\A\\0\"/></Other>"},
      {"no devices", "<DeviceDatabase/>"},
      {"first device unreadable", "<DeviceDatabase><Device state=\"broken\" id=\"A\"/><Device id=\"B\"/></DeviceDatabase>"},
  };
  // One library serves every case; only the machine root changes from case to case.
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineRoot root;
    // A null file means nothing is written, so the root has no database at all.
    if (c.file) root.WriteFile("devices/devices.xml", c.file);
    // Seeded with a non-null address so that a call that left the out-parameter untouched fails
    // the check; the pointer is never dereferenced.
    _DRV_DEVICE* devices = reinterpret_cast<_DRV_DEVICE*>(&root);  // must be overwritten with null
    EXPECT_EQ(library.MakeDeviceList(&devices), 0u);
    EXPECT_EQ(devices, nullptr);
    _DRV_CLASS* classes = reinterpret_cast<_DRV_CLASS*>(&root);
    EXPECT_EQ(library.MakeClassList(&classes), 0u);
    EXPECT_EQ(classes, nullptr);
  }
  // Freeing a null list is accepted, and a null out-parameter makes either list call return 0.
  library.FreeDeviceList(nullptr);
  library.FreeClassList(nullptr);
  EXPECT_EQ(library.MakeDeviceList(nullptr), 0u);
  EXPECT_EQ(library.MakeClassList(nullptr), 0u);
}

TEST(DeviceList, HoldsAtMost4096Devices) {
  // One count below the capacity, one at it and one above.
  for (uint32_t stored : {4095u, 4096u, 5000u}) {
    SCOPED_TRACE(stored);
    TempMachineRoot root;
    ASSERT_TRUE(samples::WriteStressMachine(root.path(), stored));
    TessalLibrary library;
    DeviceList devices(library);
    // Above the capacity the list is cut to kDrvListCapacity; 5000 stored devices give that many
    // records and not an error.
    ASSERT_EQ(devices.count(), std::min(stored, kDrvListCapacity));
    // The last record kept is a filled one: its DeviceId is not empty.
    EXPECT_NE(devices[devices.count() - 1].DeviceId[0], u'\0');
  }
}

// Each call reads its own snapshot, so lists may be made on several threads at once.
TEST(DeviceList, ListsOnSeveralThreadsAtOnce) {
  TempMachineRoot root;
  CopySampleMachine(root);
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  // Each thread writes only its own slot, and the slots are read only after every join, so no lock
  // is needed.
  std::vector<uint32_t> counts(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&library, &counts, t] {
      // Five rounds per thread make and free lists repeatedly while the other threads do the same.
      for (int round = 0; round < 5; ++round) {
        DeviceList devices(library);
        ClassList classes(library);
        // Only the last round's sum is kept; every round must give 91 devices plus 22 classes.
        counts[t] = devices.count() + classes.count();
      }
    });
  for (auto& thread : threads) thread.join();
  for (uint32_t count : counts) EXPECT_EQ(count, 91u + 22u);
}

// The toolkit behind the property sheet comes in only when a sheet is shown:
// a process that lists devices never loads it.
TEST(TessalListsTest, ListingDevicesLoadsNoToolkit) {
  TempMachineRoot root;
  CopySampleMachine(root);
  // All three generations are loaded in this one process before the check.
  for (const char* generation : {"win2000", "winxp", "vista"}) {
    TessalLibrary library(generation);
    ASSERT_TRUE(library.loaded()) << library.error();
    DeviceList devices(library);
    ClassList classes(library);
    EXPECT_EQ(devices.count(), 91u);
  }
  // With RTLD_NOLOAD, dlopen returns a handle only if GTK 3 is already mapped, so null means no
  // listing loaded it.
  EXPECT_EQ(dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

}  // namespace
