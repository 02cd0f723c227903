// The device database reader: what its file can say and how malformed entries read.
#include "platform/devices.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

using namespace platform;

// Wraps the entries in the root element and parses them with "/db" as the database folder.
// Relative icon paths resolve against that folder, as the class test shows.
std::shared_ptr<const DeviceDatabase> Parse(std::string_view body) {
  return DeviceDatabase::Parse("<DeviceDatabase>" + std::string(body) + "</DeviceDatabase>", "/db");
}

TEST(DeviceDatabase, PropertiesKeepTheirStoredTypes) {
  // A property with no type attribute reads as a string. The others exercise each typed form, plus
  // two malformed entries.
  auto database = Parse(R"(<Device id="ROOT\X\0">
      <DeviceDesc>text</DeviceDesc>
      <FriendlyName type="REG_DWORD">0x10</FriendlyName>
      <Mfg type="REG_BINARY">0a,1B 2c</Mfg>
      <Service type="REG_EXPAND_SZ">%SystemRoot%</Service>
      <HardwareID>single</HardwareID>
      <CompatibleIDs><String>a</String><String>b</String></CompatibleIDs>
      <Class type="REG_DWORD">twelve</Class>
      <LocationInformation type="REG_UNKNOWN">x</LocationInformation>
    </Device>)");
  ASSERT_EQ(database->devices().size(), 1u);
  const DeviceNode& device = database->devices()[0];
  ASSERT_NE(GetDeviceProperty(device, DeviceProperty::DeviceDesc), nullptr);
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::DeviceDesc)->text, u"text");
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::FriendlyName)->type, RegType::Dword);
  // A REG_DWORD written with a 0x prefix is read as hex, so 0x10 is 16.
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::FriendlyName)->dword, 16u);
  // Binary data is hex byte pairs separated by commas or spaces, in either letter case.
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::Mfg)->bytes, (std::vector<uint8_t>{0x0a, 0x1b, 0x2c}));
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::Service)->type, RegType::ExpandString);
  // A plain HardwareID stays one 6-unit string with no added null. CompatibleIDs joins its String
  // children with a null between them: a and b give "a\0b", 3 units.
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::HardwareId)->text, std::u16string(u"single", 6));
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::CompatibleIds)->text, std::u16string(u"a\0b", 3));
  // Malformed values and unknown types read as absent.
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::Class), nullptr);
  // A type the reader doesn't know reads as absent.
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::LocationInformation), nullptr);
  // A property the entry never names reads as absent too.
  EXPECT_EQ(GetDeviceProperty(device, DeviceProperty::ClassGuid), nullptr);
}

TEST(DeviceDatabase, NodeStatusResultKinds) {
  auto database = Parse(R"(
      <Device id="A" status="0x0180200A" problem="28"/>
      <Device id="B" state="absent" status="0x0180200A" problem="28"/>
      <Device id="C" state="no-status"/>
      <Device id="D" state="broken"/>
      <Device id="E" status="garbage"/>)");
  // Without a state attribute, status and problem are parsed as given. The states absent,
  // no-status and broken map to NoSuchDevNode, NoSuchValue and Failure, each with zero status and
  // problem. An unparsable status still reads as Success with zeros.
  ASSERT_EQ(database->devices().size(), 5u);
  struct Expected {
    ConfigRet result;
    uint32_t status, problem;
  } expected[] = {{ConfigRet::Success, 0x0180200A, 28},
                  {ConfigRet::NoSuchDevNode, 0, 0},
                  {ConfigRet::NoSuchValue, 0, 0},
                  {ConfigRet::Failure, 0, 0},
                  {ConfigRet::Success, 0, 0}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto status = GetDevNodeStatus(database->devices()[i]);
    EXPECT_EQ(status.result, expected[i].result);
    EXPECT_EQ(status.status, expected[i].status);
    EXPECT_EQ(status.problem, expected[i].problem);
  }
}

TEST(DeviceDatabase, InstanceIdsAreUniqueAndOpenWithoutRegardToCase) {
  auto database = Parse(R"(
      <Device id="PCI\VEN_8086&amp;DEV_24C5\3&amp;61AAA01&amp;0&amp;FD"><DeviceDesc>first</DeviceDesc></Device>
      <Device id="pci\ven_8086&amp;dev_24c5\3&amp;61aaa01&amp;0&amp;fd"><DeviceDesc>repeated</DeviceDesc></Device>
      <Device id="ROOT\OTHER\0000"/>)");
  // Instance IDs compare without regard to case. The second entry repeats the first in lower case
  // and is dropped, so the first stays; &amp; is the XML escape for & in the ID.
  EXPECT_EQ(database->devices().size(), 2u);

  // Lookup ignores case too; this mixed-case ID finds the entry described as "first".
  auto set = DeviceInfoSet::ForInstance(database, u"Pci\\Ven_8086&Dev_24C5\\3&61aaa01&0&fd");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(GetDeviceProperty(*set.Element(0), DeviceProperty::DeviceDesc)->text, u"first");
  // An index past the end gives null rather than failing.
  EXPECT_EQ(set.Element(1), nullptr);
  EXPECT_EQ(DeviceInfoSet::ForInstance(database, u"ROOT\\MISSING\\0").size(), 0u);
  // AllClasses holds every device in the database, here both kept entries.
  EXPECT_EQ(DeviceInfoSet::AllClasses(database).size(), 2u);
}

TEST(DeviceDatabase, DriverKeyValues) {
  auto database = Parse(R"(
      <Device id="A"><DriverKey>
        <Value name="DriverDate">7-1-2001</Value>
        <Value name="driverdate">ignored: the first entry of a name wins</Value>
        <Value>no name</Value>
        <Value name="Count" type="REG_DWORD">3</Value>
      </DriverKey></Device>
      <Device id="B"/>
      <Device id="C"><DriverKey/></Device>)");
  const auto& devices = database->devices();
  // Value names match without regard to case. The first entry of a name wins, and a value without
  // a name is dropped, which leaves two values.
  ASSERT_EQ(devices.size(), 3u);
  ASSERT_NE(GetDriverKeyValue(devices[0], u"DRIVERDATE"), nullptr);
  EXPECT_EQ(GetDriverKeyValue(devices[0], u"DRIVERDATE")->text, u"7-1-2001");
  EXPECT_EQ(GetDriverKeyValue(devices[0], u"Count")->dword, 3u);
  EXPECT_EQ(devices[0].driverValues.size(), 2u);
  // hasDriverKey tells a device with no DriverKey element from one with an empty DriverKey.
  EXPECT_FALSE(devices[1].hasDriverKey);
  EXPECT_TRUE(devices[2].hasDriverKey);
  EXPECT_EQ(GetDriverKeyValue(devices[2], u"DriverDate"), nullptr);
}

TEST(DeviceDatabase, ClassesAndWhatIsLeftOut) {
  auto database = Parse(R"(
      <Class guid="{4D36E968-E325-11CE-BFC1-08002BE10318}" name="Display" description="" icon="icons/d.png"/>
      <Class guid="{4d36e968-e325-11ce-bfc1-08002be10318}" name="Again"/>
      <Class guid="4D36E968-E325-11CE-BFC1-08002BE10318" name="NoBraces"/>
      <Class guid="{4D36E973-E325-11CE-BFC1-08002BE10318}" name="NetClient" noUse="true"/>
      <Class guid="{4D36E97E-E325-11CE-BFC1-08002BE10318}" icon="/etc/passwd"/>)");
  // Three of the five class entries are kept. "Again" repeats the Display GUID in lower case, and
  // "NoBraces" lacks the braces, so both are dropped.
  ASSERT_EQ(database->classes().size(), 3u);
  const SetupClass& display = database->classes()[0];
  EXPECT_EQ(display.name, u"Display");
  // An empty description attribute reads as no description.
  EXPECT_FALSE(display.description.has_value());
  // A relative icon path is joined to the database folder.
  EXPECT_EQ(display.icon, std::filesystem::path("/db/icons/d.png"));
  EXPECT_TRUE(database->classes()[1].noUse);
  EXPECT_FALSE(database->classes()[2].name.has_value());
  // The last entry has no name, and its icon, given as an absolute path, is left empty.
  EXPECT_TRUE(database->classes()[2].icon.empty());
  // InstalledClassGuids leaves out the class marked noUse, so three classes give two GUIDs.
  EXPECT_EQ(InstalledClassGuids(*database).size(), 2u);
}

TEST(DeviceDatabase, MissingOrBrokenFileIsEmpty) {
  testing_support::TempMachineRoot root;
  // With no file under the temp root, Load returns an empty database rather than null.
  auto missing = DeviceDatabase::Load();
  EXPECT_TRUE(missing->devices().empty() && missing->classes().empty());
  // A truncated file is treated the same as a missing one.
  root.WriteFile("devices/devices.xml", "<DeviceDatabase><Class guid=\"{4D36E968-E325-11CE-BFC1-08002BE10318}\"");
  auto broken = DeviceDatabase::Load();
  EXPECT_TRUE(broken->devices().empty() && broken->classes().empty());
  // AllClasses with no argument reads from the loaded database, which is empty here.
  EXPECT_EQ(DeviceInfoSet::AllClasses().size(), 0u);
}

}  // namespace
