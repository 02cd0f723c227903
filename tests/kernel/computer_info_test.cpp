/*
 * Tests how the computer's identity is built from an SMBIOS table and an optional maker table,
 * both placed in a temporary machine root. Each test writes its own DMI table with SmbiosBuilder
 * and calls CollectComputerInfo with the path of the maker table. It then reads the public fields:
 * maker name and key, URLs, chassis name, the ID text and its hex digest, and the XML description.
 */
#include "kernel/computer_info.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "platform/text.h"
#include "samples/tools/smbios_builder.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using kernel_testing::Md5Hex;
using testing_support::TempMachineRoot;
using velmor::CComputerInfo;

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// A machine whose SMBIOS system manufacturer is `manufacturer`, in a mini tower.
void WriteTable(const TempMachineRoot& root, const std::string& manufacturer) {
  samples::SmbiosBuilder table;
  // The system record's string numbers are 1, 2 and 3 for manufacturer, product and version, then
  // 0 for the serial; 17 zero bytes fill the rest.
  std::vector<uint8_t> system = {1, 2, 3, 0};
  system.insert(system.end(), 17, 0);
  // The enclosure record names string 1 as its maker and type 6, which ChassisName turns into
  // "Mini Tower".
  table.Add(1, 1, system, {manufacturer, "Model 7", "Rev A"})
      .Add(3, 3, {1, 6, 0, 0, 0}, {manufacturer})
      .End(2);
  // The table goes where CollectComputerInfo reads it under the root.
  root.WriteFile("firmware/dmi/tables/DMI", table.bytes());
}

// Three makers in document order. Maker B lists two patterns, and the last maker has an empty
// pattern and no URL of its own. The URLs let the tests tell which value matched.
constexpr char kMakers[] = R"(<?xml version="1.0" encoding="utf-8"?>
<computers>
  <pc name="Maker A" url="http://a.example"><value url="http://a.example/p">Alpha</value></pc>
  <pc name="Maker B" url="http://b.example"><value>Beta</value><value url="http://b.example/g">Gamma</value></pc>
  <pc name="Everyone"><value url="http://any.example"></value></pc>
</computers>)";

TEST(ChassisNameTest, NamesByTypeWithTheDesktopForUnknownTypes) {
  struct Case {
    int32_t type;
    const char* name;
  } cases[] = {{1, "台式机"}, {3, "台式机"}, {6, "Mini Tower"}, {10, "笔记本"}, {24, "Sealed-Case PC"}, {0, "台式机"}, {30, "台式机"}, {-1, "台式机"}};
  for (const auto& c : cases) EXPECT_EQ(U8(velmor::ChassisName(c.type)), c.name) << c.type;
}

TEST(ComputerInfoTest, MakerMatchTakesTheFirstPatternInDocumentOrder) {
  struct Case {
    const char* manufacturer;
    const char* maker;
    const char* key;
    const char* productUrl;
  } cases[] = {
      {"Gamma Alpha Corp", "Maker A", "Alpha", "http://a.example/p"},  // two makers: the first pc wins
      {"Gamma Beta", "Maker B", "Beta", ""},                           // within a pc, the first value wins
      {"alpha", "Everyone", "", "http://any.example"},                 // exact case; the empty pattern matches all
  };
  // The matching is by contained text: "Alpha" is found inside "Gamma Alpha Corp". Each case gets
  // a fresh root, so no earlier table is left behind.
  for (const auto& c : cases) {
    TempMachineRoot root;
    WriteTable(root, c.manufacturer);
    root.WriteFile("computer.xml", kMakers);
    CComputerInfo info;
    info.CollectComputerInfo(root.path() / "computer.xml");
    EXPECT_EQ(U8(info.MakerName), c.maker) << c.manufacturer;
    EXPECT_EQ(info.MakerKey, c.key) << c.manufacturer;
    EXPECT_EQ(U8(info.ProductUrl), c.productUrl) << c.manufacturer;
  }
}

TEST(ComputerInfoTest, NoMakerTableMeansACompatibleMachine) {
  TempMachineRoot root;
  WriteTable(root, "Whitebox");
  CComputerInfo info;
  info.CollectComputerInfo(root.path() / "missing.xml");
  EXPECT_EQ(U8(info.MakerName), "兼容");
  // Without a maker table the maker name is the compatible label, and the key falls back to the
  // whole manufacturer string.
  EXPECT_EQ(info.MakerKey, "Whitebox");
  EXPECT_TRUE(info.CorpUrl.empty());
  EXPECT_EQ(U8(info.ChassisNameText), "Mini Tower");
  // COMPUTER_, the chassis type, the maker key, then manufacturer, product, version.
  EXPECT_EQ(info.ComputerIdText(), "COMPUTER_6WhiteboxWhiteboxModel 7Rev A");
  EXPECT_EQ(U8(info.ComputerDeviceId), Md5Hex("COMPUTER_6WhiteboxWhiteboxModel 7Rev A"));
}

TEST(ComputerInfoTest, EmptyInventoryStillHasAnId) {
  TempMachineRoot root;
  // An empty DMI file yields no records: the call returns 0, the chassis type reads 0, and the ID
  // text is the prefix followed by that 0.
  root.WriteFile("firmware/dmi/tables/DMI", "");
  CComputerInfo info;
  EXPECT_EQ(info.CollectComputerInfo(root.path() / "missing.xml"), 0);
  EXPECT_EQ(info.ComputerIdText(), "COMPUTER_0");
  EXPECT_EQ(U8(info.ComputerDeviceId), Md5Hex("COMPUTER_0"));
  EXPECT_EQ(U8(info.ChassisNameText), "台式机");
}

TEST(ComputerInfoTest, DescriptionDocumentHasFiveElementsInOrder) {
  TempMachineRoot root;
  WriteTable(root, "Beta");
  root.WriteFile("computer.xml", kMakers);
  CComputerInfo info;
  info.CollectComputerInfo(root.path() / "computer.xml");
  // DbId is set after collection to check that the description writes it as given.
  info.DbId = 12;
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(U8(info.DescriptionXml()).c_str()));
  pugi::xml_node orln = document.child("ORLN");
  std::vector<std::string> names;
  for (auto child : orln.children()) names.push_back(child.name());
  // Element names and their order are checked exactly, spelling included.
  EXPECT_EQ(names, (std::vector<std::string>{"computer", "chassis", "smbios", "verdor", "mainboard"}));
  std::vector<std::string> computer;
  for (auto child : orln.child("computer").children()) computer.push_back(child.name());
  EXPECT_EQ(computer, (std::vector<std::string>{"deviceid", "dbid", "hostname", "name", "type", "producturl", "corpurl"}));
  EXPECT_STREQ(orln.child("computer").child_value("dbid"), "12");
  EXPECT_STREQ(orln.child("computer").child_value("name"), "Maker B");
  EXPECT_STREQ(orln.child("verdor").child_value("Product"), "Model 7");
  // WriteTable writes only system and enclosure records, and the mainboard's Manufacture comes out
  // empty.
  EXPECT_STREQ(orln.child("mainboard").child_value("Manufacture"), "");
}

}  // namespace
