/*
 * Checks the C-style SMBIOS readers against DMI tables placed below a temporary machine root: the
 * sample machine's real table, and a built table with over-long strings. It also checks the
 * plain-text DMI id folder reader. Each reader fills caller buffers and returns 1 when its
 * structure was found, 0 otherwise.
 */
#include "sysinfo/kapsel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "samples/tools/smbios_builder.h"
#include "sysinfo/dmi_source.h"
#include "tests/support/temp_root.h"

namespace {

using testing_support::TempMachineRoot;

constexpr char kSampleTable[] = "samples/machines/xp-desktop/firmware/dmi/tables/DMI";

// The readers find the table at firmware/dmi/tables/DMI below the machine root, so the sample is
// copied there.
void UseSampleTable(const TempMachineRoot& root) {
  root.WriteFile("firmware/dmi/tables/DMI",
                 testing_support::ReadFile(std::filesystem::path(VANTRO_SOURCE_DIR) / kSampleTable));
}

TEST(KapselTest, SampleMachineDescribesItsFourParts) {
  TempMachineRoot root;
  UseSampleTable(root);

  char maker[100], version[100], serial[100], asset[100];
  int32_t type = -1;
  EXPECT_EQ(GetChassisInfo(maker, version, serial, asset, &type), 1);
  EXPECT_STREQ(maker, "LENOVO");
  EXPECT_EQ(type, 6);

  char vendor[100], biosVersion[100], date[40];
  EXPECT_EQ(GetSMBIOSInfo(vendor, biosVersion, date), 1);
  EXPECT_STREQ(vendor, "Phoenix Technologies, LTD");
  EXPECT_STREQ(date, "08/16/2004");

  char m[100], p[100], v[100], s[100], uuid[100], sku[100], family[100];
  EXPECT_EQ(GetVendorInfo(m, p, v, s, uuid, sku, family), 1);
  EXPECT_STREQ(m, "LENOVO");
  EXPECT_STREQ(p, "KaiTian M4600");
  EXPECT_STREQ(v, "Lenovo KaiTian M4600");
  EXPECT_STREQ(uuid, "1F6C2A80-3BE1-11D8-9A41-00112F5C7E30");
  EXPECT_STREQ(sku, "");  // an SMBIOS 2.3 table has none

  char bm[100], bp[100], bv[100], bs[100], ba[100];
  EXPECT_EQ(GetMainBoardInfo(bm, bp, bv, bs, ba), 1);
  EXPECT_STREQ(bp, "845G-LM");
}

TEST(KapselTest, TextsAreCutToTheirBuffers) {
  TempMachineRoot root;
  samples::SmbiosBuilder table;
  // A BIOS structure whose vendor (string 1) has 150 characters and whose release date (string 3)
  // has 60; the two zero bytes are the starting address segment between the version and date
  // string numbers.
  table.Add(0, 0, {1, 2, 0, 0, 3}, {std::string(150, 'V'), "v", std::string(60, '1')}).End(1);
  root.WriteFile("firmware/dmi/tables/DMI", table.bytes());

  // Guard bytes after each buffer must survive.
  char vendor[101], version[100], date[41];
  // Each array is one byte longer than the size the reader assumes (100 for vendor, 40 for date),
  // so that extra byte must keep its '#'.
  vendor[100] = '#';
  date[40] = '#';
  EXPECT_EQ(GetSMBIOSInfo(vendor, version, date), 1);
  // 150 characters are cut to 99 plus the terminating NUL in 100 bytes, and 60 to 39 in 40.
  EXPECT_EQ(std::strlen(vendor), 99u);
  EXPECT_EQ(std::strlen(date), 39u);
  EXPECT_EQ(vendor[100], '#');
  EXPECT_EQ(date[40], '#');

  // The other parts are absent from this table: empty texts, result 0.
  char m[100] = "x", v[100] = "x", s[100] = "x", a[100] = "x";
  int32_t type = 9;
  // The 9 in `type` and the "x" texts show that a missing structure still overwrites every output.
  EXPECT_EQ(GetChassisInfo(m, v, s, a, &type), 0);
  EXPECT_STREQ(m, "");
  EXPECT_EQ(type, 0);
}

TEST(KapselTest, DmiIdFolderFallback) {
  TempMachineRoot root;
  root.WriteFile("id/sys_vendor", "Dell Inc.\n");
  root.WriteFile("id/product_name", "OptiPlex GX270\n");
  root.WriteFile("id/chassis_type", "6\n");
  root.WriteFile("id/product_uuid", "4c4c4544-0000-1010-8000-b1c04f313031\n");
  // The folder holds one value per file; trailing newlines are dropped and the UUID comes back in
  // upper case.
  auto inv = kapsel::ReadDmiIdFolder(root.path() / "id");
  EXPECT_EQ(inv.system.manufacturer, "Dell Inc.");
  EXPECT_EQ(inv.system.product, "OptiPlex GX270");
  EXPECT_EQ(inv.system.uuid, "4C4C4544-0000-1010-8000-B1C04F313031");
  EXPECT_EQ(inv.system.serialNumber, "");  // unreadable without privileges, or missing
  EXPECT_EQ(inv.chassis.type, 6);
  // No BIOS files were written, so that part stays absent.
  EXPECT_FALSE(inv.bios.present);
}

}  // namespace
