// Package metadata, hardware ID matching and system filtering.
#include <gtest/gtest.h>

#include "server/driver_package.h"

namespace {

using namespace driver_server;

// Wraps extra elements in the three a package needs (a version, a date and one hardware ID), so
// each refusal below has a single cause.
std::string Metadata(const std::string& inner) {
  return "<driver><version>1.2.3.4</version><date>2009-03-12</date><hardware-id>PCI\\VEN_1&amp;DEV_2</hardware-id>" +
         inner + "</driver>";
}

TEST(DriverPackageTest, ReadsAFullMetadataFile) {
  std::string error;
  auto package = ParsePackageMetadata(
      "<?xml version='1.0' encoding='utf-8'?><driver>"
      "<version> 6.14.11.8250 </version><date>2009-03-12</date><provider>NVIDIA</provider>"
      "<manufacturer>NVIDIA</manufacturer><size>31457280</size><category>1</category>"
      "<systems>5.0, 5.1 6.1</systems><hardware-id>PCI\\VEN_10DE&amp;DEV_0322</hardware-id>"
      "<hardware-id> </hardware-id><hardware-id>PCI\\VEN_10DE&amp;DEV_0321</hardware-id>"
      "<archive>fx.cab</archive></driver>",
      error);
  // The version is trimmed, the blank hardware ID is dropped, &amp; is read as &, and the systems
  // split on commas and spaces and keep their order.
  ASSERT_TRUE(package) << error;
  EXPECT_EQ(package->version, "6.14.11.8250");
  EXPECT_EQ(package->size, 31457280);
  EXPECT_EQ(package->category, 1);
  ASSERT_EQ(package->systems.size(), 3u);
  EXPECT_EQ(package->systems[2].major, 6u);
  EXPECT_EQ(package->systems[2].minor, 1u);
  EXPECT_EQ(package->hardwareIds, (std::vector<std::string>{"PCI\\VEN_10DE&DEV_0322", "PCI\\VEN_10DE&DEV_0321"}));
  EXPECT_EQ(package->archive, "fx.cab");

  auto plain = ParsePackageMetadata(Metadata(""), error);
  ASSERT_TRUE(plain) << error;
  // Absent elements get defaults: the default archive name, an empty system list and category 0.
  EXPECT_EQ(plain->archive, kDefaultArchiveName);
  EXPECT_TRUE(plain->systems.empty());
  EXPECT_EQ(plain->category, 0);
}

TEST(DriverPackageTest, RefusesUnusableMetadata) {
  const char* cases[] = {
      "not xml <",
      "<driver><date>2009-03-12</date><hardware-id>X</hardware-id></driver>",                   // no version
      "<driver><version>1</version><date>12-3-2009</date><hardware-id>X</hardware-id></driver>",  // M-D-Y
      "<driver><version>1</version><date>2009-02-29</date><hardware-id>X</hardware-id></driver>",  // not a leap year
      "<driver><version>1</version><date>2009-03-12</date></driver>",                          // no hardware ID
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(ParsePackageMetadata(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Each element alone spoils otherwise good metadata: a size that is negative, too large or not
  // all digits, an explicit category 0, a system without a numeric minor part, or an archive that
  // is not a bare file name.
  for (const char* inner : {"<size>-1</size>", "<size>3000000000</size>", "<size>12k</size>", "<category>0</category>",
                            "<systems>5</systems>", "<systems>5.x</systems>", "<archive>../../etc/passwd</archive>",
                            "<archive>sub/driver.zip</archive>", "<archive>..</archive>"}) {
    std::string error;
    EXPECT_FALSE(ParsePackageMetadata(Metadata(inner), error)) << inner;
  }
}

TEST(DriverPackageTest, HardwareIdsMatchExactlyOrAsALessSpecificForm) {
  struct Case {
    const char* package;
    const char* device;
    bool matches;
  } cases[] = {
      {"PCI\\VEN_8086&DEV_24C5", "PCI\\VEN_8086&DEV_24C5&SUBSYS_80F31043&REV_02", true},
      {"pci\\ven_8086&dev_24c5", "PCI\\VEN_8086&DEV_24C5&REV_02", true},
      {"ACPI\\PNP0303", "ACPI\\PNP0303", true},
      {"PCI\\VEN_8086&DEV_24C", "PCI\\VEN_8086&DEV_24C5&REV_02", false},  // not at a '&'
      {"ACPI\\PNP030", "ACPI\\PNP0303", false},
      {"PCI\\VEN_8086&DEV_24C5&SUBSYS_80F31043&REV_02", "PCI\\VEN_8086&DEV_24C5", false},
      {"", "", false},
      {"X", "", false},
  };
  // A package ID matches when it equals the device ID, ignoring case, or equals the device ID cut
  // just before an '&'; "PCI\VEN_8086&DEV_24C" fails because the device ID goes on with '5', and a
  // longer or empty package ID never matches.
  for (const Case& c : cases) EXPECT_EQ(HardwareIdMatches(c.package, c.device), c.matches) << c.package << " / " << c.device;

  DriverPackage package;
  package.hardwareIds = {"USB\\Class_03"};
  // A package can also match through the device's compatible ID, here USB\Class_03 before
  // "&SubClass_01"; with no compatible ID, the hardware ID alone does not match.
  EXPECT_TRUE(PackageMatchesDevice(package, "USB\\VID_046D&PID_C016&REV_0340", "USB\\Class_03&SubClass_01&Prot_02"));
  EXPECT_FALSE(PackageMatchesDevice(package, "USB\\VID_046D&PID_C016&REV_0340", ""));
}

TEST(DriverPackageTest, SystemsComeFromThePackedVersion) {
  // The packed version is a decimal string, and 170393861 must unpack to 5.1; a dotted version, an
  // empty string and a value above the 32-bit range are refused.
  auto xp = UnpackSystemVersion("170393861");
  ASSERT_TRUE(xp);
  EXPECT_EQ(xp->major, 5u);
  EXPECT_EQ(xp->minor, 1u);
  EXPECT_FALSE(UnpackSystemVersion("5.1"));
  EXPECT_FALSE(UnpackSystemVersion(""));
  EXPECT_FALSE(UnpackSystemVersion("99999999999"));

  DriverPackage package;
  // An empty system list admits every system; once 6.0 and 6.1 are listed, 5.1 is refused and the
  // second packed value is accepted.
  EXPECT_TRUE(SupportsSystem(package, *xp));  // no list: every system
  package.systems = {{6, 0}, {6, 1}};
  EXPECT_FALSE(SupportsSystem(package, *xp));
  EXPECT_TRUE(SupportsSystem(package, *UnpackSystemVersion("393216006")));
}

}  // namespace
