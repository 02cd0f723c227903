// The installed-package query a backup runs: which INF node a device's driver
// came from and which files its installation copies, on the sample machine and
// on small databases that break one thing at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/device_list.h"
#include "devices/package_query.h"
#include "platform/text.h"
#include "platform/windows_path.h"
#include "tests/devices/caller_record.h"
#include "tests/devices/tessal_library.h"

namespace {

using namespace tessal_testing;
using testing_support::TempMachineRoot;

using Record = CallerRecord;

// Converts a UTF-8 literal to the UTF-16 that records and instance IDs use.
std::u16string U16(std::string_view text) { return platform::Utf8ToUtf16(text); }

TEST(PackageQuery, EveryDriverOfTheSampleMachineHasItsPackage) {
  TempMachineRoot root;
  CopySampleMachine(root);
  // Loads the database of the root that was just filled, and the test walks its devices directly.
  auto database = platform::DeviceDatabase::Load();
  size_t withKey = 0;
  for (const auto& device : database->devices()) {
    // Only devices that have a driver key are queried; their number is checked after the loop.
    if (!device.hasDriverKey) continue;
    ++withKey;
    SCOPED_TRACE(platform::Utf16ToUtf8(device.instanceId));
    // The record starts from the instance ID alone; the query fills everything else.
    Record record(device.instanceId);
    tessal::QueryDevicePackage(*record);
    ASSERT_NE(record->Package, nullptr);
    // The record is refilled whole, not only its package.
    EXPECT_NE(record->Driver, nullptr);
    EXPECT_NE(record->DeviceDesc[0], u'\0');
    const _DRV_PACKAGE& package = *record->Package;
    // The expected values come from the device's own driver key and are dereferenced without a
    // check, so every device with a key must carry both values.
    auto* infSection = platform::GetDriverKeyValue(device, u"InfSection");
    auto* infPath = platform::GetDriverKeyValue(device, u"InfPath");
    EXPECT_EQ(Text(package.InfSection), platform::Utf16ToUtf8(infSection->text));
    // The driver key stores a bare INF name, and the package reports it under C:\Windows\inf.
    EXPECT_EQ(Text(package.InfPath), "C:\\Windows\\inf\\" + platform::Utf16ToUtf8(infPath->text));
    EXPECT_EQ(package.CatalogPath, nullptr);
    // Files is a null-terminated array, and the loop below stops at the null.
    ASSERT_NE(package.Files, nullptr);
    // Every queued target is a file the sample machine has.
    for (size_t i = 0; package.Files[i]; ++i) {
      // FromWindowsPath maps the target into the machine root. An empty result fails here, before
      // is_regular_file is reached.
      auto host = platform::FromWindowsPath(package.Files[i]);
      ASSERT_TRUE(host) << Text(package.Files[i]);
      EXPECT_TRUE(std::filesystem::is_regular_file(*host)) << Text(package.Files[i]);
    }
  }
  // 71 of the sample machine's 91 devices have a driver key.
  EXPECT_EQ(withKey, 71u);
}

TEST(PackageQuery, SampleDevicesInDetail) {
  TempMachineRoot root;
  CopySampleMachine(root);
  struct Case {
    const char* instanceId;
    uint32_t rank;
    const char* inf;
    const char* files;
  };
  // Every sample match ranks 0. A null files entry means the file list is not checked, while ""
  // expects an empty list.
  const Case cases[] = {
      {"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0", 0, "C:\\Windows\\inf\\oem11.inf",
       "C:\\Windows\\system32\\drivers\\rtl8139.sys"},
      // A UTF-16 INF whose install section carries its .NT decoration.
      {"PCI\\VEN_8086&DEV_24C2&SUBSYS_80A61043&REV_02\\3&61AAA01&0&E8", 0, "C:\\Windows\\inf\\usbport.inf",
       "C:\\Windows\\system32\\drivers\\usbuhci.sys|C:\\Windows\\system32\\drivers\\usbport.sys|"
       "C:\\Windows\\system32\\usbui.dll"},
      // A driver that copies nothing: an empty list, not a missing one.
      {"ACPI\\PNP0000\\2&DABA3FF&0", 0, "C:\\Windows\\inf\\machine.inf", ""},
      // A file stored under another name than its source.
      {"ROOT\\ACPI_HAL\\0000", 0, "C:\\Windows\\inf\\hal.inf",
       "C:\\Windows\\system32\\hal.dll|C:\\Windows\\system32\\ntoskrnl.exe"},
      // Installed but not present: the package is still known.
      {"PCI\\VEN_8086&DEV_2562&SUBSYS_80A61043&REV_03\\3&61AAA01&0&10", 0, "C:\\Windows\\inf\\oem5.inf", nullptr},
      {"PCIIDE\\IDECHANNEL\\4&1F16FEF2&0&1", 0, "C:\\Windows\\inf\\mshdc.inf",
       "C:\\Windows\\system32\\drivers\\atapi.sys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instanceId);
    // Each record is built from its case's instance ID.
    Record record(U16(c.instanceId));
    tessal::QueryDevicePackage(*record);
    ASSERT_NE(record->Package, nullptr);
    EXPECT_EQ(record->Package->Rank, c.rank);
    EXPECT_EQ(Text(record->Package->InfPath), c.inf);
    // Cases without a file list check only the rank and the INF path.
    if (c.files) {
      EXPECT_EQ(Strings(record->Package->Files), c.files);
    }
  }
}

// A device of class System with the given driver key values; the INF
// "test.inf" holds one model for it.
std::string Device(const std::string& id, const std::string& values, const std::string& extra = "") {
  // The hardware ID matches the model in test.inf, and the manufacturer "Maker" matches its
  // [Manufacturer] entry; extra goes between them, and the values go inside DriverKey.
  return "<Device id=\"" + id + "\"><HardwareID><String>ROOT\\TESTDEV</String></HardwareID>" + extra +
         "<Mfg>Maker</Mfg><DriverKey>" + values + "</DriverKey></Device>\n";
}

// DriverDesc and ProviderName must match the model's description and the INF's provider string. An
// empty inf or section leaves that value out entirely.
std::string Values(const std::string& inf, const std::string& section, const std::string& desc,
                   const std::string& provider) {
  return "<Value name=\"DriverDesc\">" + desc + "</Value><Value name=\"ProviderName\">" + provider +
         "</Value><Value name=\"DriverDate\">1-2-2010</Value><Value name=\"DriverVersion\">1.0.0.0</Value>" +
         (inf.empty() ? "" : "<Value name=\"InfPath\">" + inf + "</Value>") +
         (section.empty() ? "" : "<Value name=\"InfSection\">" + section + "</Value>");
}

TEST(PackageQuery, WhatMustMatchForAPackage) {
  TempMachineRoot root;
  // One model, "Test device", under the provider string "Provider Co."; its install section copies
  // test.sys, which the expected list shows in system32\drivers.
  root.WriteFile("Windows/inf/test.inf",
                 "[Version]\r\nSignature=\"$Windows NT$\"\r\nProvider=%P%\r\n"
                 "[Manufacturer]\r\nMaker=Models\r\n"
                 "[Models]\r\nTest device = Inst, ROOT\\TESTDEV\r\n"
                 "[Inst]\r\nCopyFiles=@test.sys\r\n[DestinationDirs]\r\nDefaultDestDir=12\r\n"
                 "[Strings]\r\nP=\"Provider Co.\"\r\n");
  // The same INF under a mixed-case name, which a lower-case InfPath must still find.
  root.WriteFile("Windows/inf/Mixed.INF", testing_support::ReadFile(root.path() / "Windows/inf/test.inf"));
  // The section header is never closed, so this INF can't be parsed.
  root.WriteFile("Windows/inf/broken.inf", "[Version\r\nSignature=\"$Windows NT$\"\r\n");
  // The same INF outside Windows\inf, reached only through a full path on drive C.
  root.WriteFile("Vendor/test.inf", testing_support::ReadFile(root.path() / "Windows/inf/test.inf"));
  struct Case {
    const char* name;
    std::string device;
    bool found;
  };
  const Case cases[] = {
      {"everything matches", Device("R\\0", Values("test.inf", "Inst", "Test device", "Provider Co.")), true},
      {"the INF's name in another case", Device("R\\1", Values("mixed.inf", "Inst", "Test device", "Provider Co.")),
       true},
      {"a full path on the machine's drive",
       Device("R\\2", Values("C:\\Vendor\\test.inf", "Inst", "Test device", "Provider Co.")), true},
      {"provider differs in case", Device("R\\3", Values("test.inf", "Inst", "Test device", "provider co.")), false},
      {"description differs", Device("R\\4", Values("test.inf", "Inst", "Test Device", "Provider Co.")), false},
      {"section differs", Device("R\\5", Values("test.inf", "inst", "Test device", "Provider Co.")), false},
      {"no InfPath", Device("R\\6", Values("", "Inst", "Test device", "Provider Co.")), false},
      {"no InfSection", Device("R\\7", Values("test.inf", "", "Test device", "Provider Co.")), false},
      {"INF missing", Device("R\\8", Values("oem99.inf", "Inst", "Test device", "Provider Co.")), false},
      {"INF malformed", Device("R\\9", Values("broken.inf", "Inst", "Test device", "Provider Co.")), false},
      {"INF path leaving the machine", Device("R\\10", Values("C:\\..\\test.inf", "Inst", "Test device", "Provider Co.")),
       false},
      {"another drive", Device("R\\11", Values("D:\\test.inf", "Inst", "Test device", "Provider Co.")), false},
      {"no manufacturer",
       "<Device id=\"R\\12\"><HardwareID><String>ROOT\\TESTDEV</String></HardwareID><DriverKey>" +
           Values("test.inf", "Inst", "Test device", "Provider Co.") + "</DriverKey></Device>",
       false},
      {"no ID of the INF",
       "<Device id=\"R\\13\"><HardwareID><String>ROOT\\OTHER</String></HardwareID><Mfg>Maker</Mfg><DriverKey>" +
           Values("test.inf", "Inst", "Test device", "Provider Co.") + "</DriverKey></Device>",
       false},
      {"matched by a compatible ID",
       "<Device id=\"R\\14\"><HardwareID><String>ROOT\\OTHER</String></HardwareID><CompatibleIDs><String>ROOT\\TESTDEV"
       "</String></CompatibleIDs><Mfg>Maker</Mfg><DriverKey>" +
           Values("test.inf", "Inst", "Test device", "Provider Co.") + "</DriverKey></Device>",
       true},
  };
  // All cases share one database, so each lookup must pick its own device among the others.
  std::string body;
  for (const auto& c : cases) body += c.device;
  WriteDatabase(root, body);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Record record(U16("R\\" + std::to_string(i)));
    tessal::QueryDevicePackage(*record);
    // The DeviceId is kept whether or not a package is found.
    EXPECT_EQ(Text(record->DeviceId), "R\\" + std::to_string(i));
    if (!cases[i].found) {
      EXPECT_EQ(record->Package, nullptr);
      continue;
    }
    ASSERT_NE(record->Package, nullptr);
    EXPECT_EQ(Strings(record->Package->Files), "C:\\Windows\\system32\\drivers\\test.sys");
  }
  Record compatible(u"R\\14");
  tessal::QueryDevicePackage(*compatible);
  // A match through a compatible ID ranks 0x2000, where the hardware-ID matches of the sample
  // machine rank 0.
  EXPECT_EQ(compatible->Package->Rank, 0x2000u);
}

TEST(PackageQuery, TheRecordIsRefilledInPlace) {
  TempMachineRoot root;
  CopySampleMachine(root);
  const std::u16string nic = u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0";
  Record record(nic);
  tessal::QueryDevicePackage(*record);
  ASSERT_NE(record->Package, nullptr);
  // Both pointers are kept to show that later queries reuse the same records.
  _DRV_PACKAGE* first = record->Package;
  _DRV_DRIVER* driver = record->Driver;

  // A second query reuses the records it made.
  tessal::QueryDevicePackage(*record);
  EXPECT_EQ(record->Package, first);
  EXPECT_EQ(record->Driver, driver);
  EXPECT_EQ(Text(record->Package->InfPath), "C:\\Windows\\inf\\oem11.inf");

  // The INF gone: the package found before stays.
  std::filesystem::remove(root.path() / "Windows/inf/oem11.inf");
  tessal::QueryDevicePackage(*record);
  EXPECT_EQ(record->Package, first);

  // The device no longer stored: the record stays as it was.
  WriteDatabase(root, "<Device id=\"ROOT\\OTHER\\0\"/>");
  tessal::QueryDevicePackage(*record);
  EXPECT_EQ(record->Package, first);
  // Even the DeviceId is kept, not only the package.
  EXPECT_EQ(Text(record->DeviceId), platform::Utf16ToUtf8(nic));

  // A device that can't be read clears the record.
  WriteDatabase(root, "<Device id=\"" + platform::Utf16ToUtf8(nic) + "\" state=\"broken\"/>");
  tessal::QueryDevicePackage(*record);
  EXPECT_EQ(record->Package, nullptr);
  EXPECT_EQ(record->DeviceId[0], u'\0');
}

TEST(PackageQuery, DeviceListsNeverCarryPackages) {
  TempMachineRoot root;
  CopySampleMachine(root);
  _DRV_DEVICE* list = nullptr;
  // MakeDeviceListFrom takes the loaded database directly, and FreeDeviceRecords releases what it
  // returns.
  uint32_t count = tessal::MakeDeviceListFrom(platform::DeviceDatabase::Load(), &list);
  ASSERT_GT(count, 0u);
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(list[i].Package, nullptr);
  tessal::FreeDeviceRecords(list);
}

}  // namespace
