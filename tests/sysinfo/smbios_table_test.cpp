/*
 * Checks ParseSmbiosTable on tables built byte by byte with SmbiosBuilder. The tests cover which
 * structure types it keeps, how it reads older short layouts and out-of-range string numbers, and
 * where it stops on malformed or end-of-table structures. They also cover how the UUID bytes are
 * formatted.
 */
#include "sysinfo/smbios_table.h"

#include <gtest/gtest.h>

#include "samples/tools/smbios_builder.h"

namespace {

using kapsel::ParseSmbiosTable;
using samples::SmbiosBuilder;

// The body of a system structure after its header: string numbers 1 to 4, the 16 UUID bytes, the
// wake-up type byte and, in the newer layout, string numbers 5 and 6 for SKU and family.
std::vector<uint8_t> SystemBody(bool withSkuAndFamily) {
  std::vector<uint8_t> body = {1, 2, 3, 4};
  // The first three UUID fields are stored little-endian: 33 22 11 00 reads as 00112233, 55 44 as
  // 4455 and 77 66 as 6677, while the last eight bytes keep their order.
  const uint8_t uuid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  body.insert(body.end(), uuid, uuid + 16);
  body.push_back(0x06);
  if (withSkuAndFamily) body.insert(body.end(), {5, 6});
  return body;
}

TEST(SmbiosTableTest, ReadsTheFourStructuresAndSkipsOthers) {
  SmbiosBuilder table;
  table.Add(4, 0x40, {1, 3}, {"CPU socket"})  // a type the reader doesn't keep comes first
      .Add(0, 0, {1, 2, 0x00, 0xE0, 3, 0x07}, {"Award Software", "6.00 PG", "03/18/2003"})
      .Add(1, 1, SystemBody(true), {"ACME", "Desk 1", "1.0", "S123", "SKU-9", "Desk family"})
      .Add(2, 2, {1, 2, 3, 4, 5}, {"ACME", "Board", "A1", "B-77", "Tag"})
      .Add(3, 3, {1, 0x83, 2, 3, 4}, {"ACME", "C1", "CS-1", "Asset 7"})  // type 3 with the lock bit set
      .Add(1, 9, SystemBody(true), {"Second", "ignored", "", "", "", ""})
      .End(0x7F);

  auto inv = ParseSmbiosTable(table.bytes());
  EXPECT_TRUE(inv.bios.present);
  EXPECT_EQ(inv.bios.vendor, "Award Software");
  EXPECT_EQ(inv.bios.version, "6.00 PG");
  EXPECT_EQ(inv.bios.releaseDate, "03/18/2003");
  EXPECT_EQ(inv.system.manufacturer, "ACME");  // the first structure of a type counts
  EXPECT_EQ(inv.system.product, "Desk 1");
  EXPECT_EQ(inv.system.uuid, "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(inv.system.skuNumber, "SKU-9");
  EXPECT_EQ(inv.system.family, "Desk family");
  EXPECT_EQ(inv.baseboard.product, "Board");
  EXPECT_EQ(inv.baseboard.assetTag, "Tag");
  // The chassis type byte 0x83 has bit 7 set; masking that bit leaves 3.
  EXPECT_EQ(inv.chassis.type, 3);
  EXPECT_EQ(inv.chassis.serialNumber, "CS-1");
  EXPECT_EQ(inv.chassis.assetTag, "Asset 7");
}

TEST(SmbiosTableTest, OlderLayoutsAndMissingStringsReadAsEmpty) {
  // A 2.3 system structure has no SKU and family; string numbers past the set
  // and a UUID of all 0xFF (not set) read as empty.
  SmbiosBuilder table;
  // Product string number 9 points past the single string, and 0 means no string at all.
  table.Add(1, 1, SystemBody(false), {"ACME", "Desk 1"}).Add(2, 2, {1, 9, 0, 0, 0}, {"Only maker"});
  auto inv = ParseSmbiosTable(table.bytes());
  EXPECT_EQ(inv.system.version, "");
  EXPECT_EQ(inv.system.skuNumber, "");
  EXPECT_EQ(inv.system.family, "");
  EXPECT_EQ(inv.baseboard.manufacturer, "Only maker");
  EXPECT_EQ(inv.baseboard.product, "");
  uint8_t unset[16];
  std::fill(std::begin(unset), std::end(unset), 0xFF);
  EXPECT_EQ(kapsel::FormatSmbiosUuid(unset), "");
}

// `base` holds one good BIOS structure and no end marker; each tail adds a malformed type 1
// structure after it.
TEST(SmbiosTableTest, BrokenStructuresEndTheWalkKeepingWhatWasRead) {
  SmbiosBuilder good;
  good.Add(0, 0, {1, 2, 0, 0, 3}, {"Vendor", "V", "D"});
  const std::string base = good.bytes();
  struct Case {
    const char* name;
    std::string tail;
  } cases[] = {
      {"length below the header", std::string("\x01\x02\x00\x00", 4) + std::string(2, '\0')},
      {"length past the end", std::string("\x01\x40\x01\x00\x01", 5)},
      {"strings without their end", std::string("\x01\x05\x01\x00\x01", 5) + "ACME"},
      {"short header", std::string("\x01\x05", 2)},
      {"no double NUL after an empty set", std::string("\x01\x05\x01\x00\x00", 5) + std::string(1, '\0')},
  };
  // In every case the BIOS fields read before the bad structure remain, and the broken system
  // structure is never marked present.
  for (const auto& c : cases) {
    auto inv = ParseSmbiosTable(base + c.tail);
    EXPECT_EQ(inv.bios.vendor, "Vendor") << c.name;
    EXPECT_FALSE(inv.system.present) << c.name;
  }
  // An empty table yields no structures at all.
  EXPECT_FALSE(ParseSmbiosTable("").bios.present);
}

TEST(SmbiosTableTest, EndOfTableStopsTheWalk) {
  SmbiosBuilder table;
  // The system structure comes after the end-of-table structure, so the walk never reaches it.
  table.End(0x7F).Add(1, 1, SystemBody(false), {"After the end"});
  EXPECT_FALSE(ParseSmbiosTable(table.bytes()).system.present);
}

}  // namespace
