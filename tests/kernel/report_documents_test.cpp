// The kernel's report documents, on the sample desktop with a saved server
// answer (golden files under tests/kernel/golden/, reviewed by hand; set
// VANTRO_UPDATE_GOLDEN=1 to rewrite them on purpose), and on small generated
// machines for the cases the sample does not show.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "kernel/device_detail_document.h"
#include "kernel/device_key.h"
#include "kernel/device_list_document.h"
#include "kernel/drv_proxy.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_shared.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/version.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempMachineRoot;

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// VANTRO_SOURCE_DIR comes from the build, so golden files are read from (and, with the update
// switch, written into) the source tree rather than the build folder.
const std::filesystem::path kGoldenDir = std::filesystem::path(VANTRO_SOURCE_DIR) / "tests/kernel/golden";

// The kernel's settings are read once per process: every test here runs on
// one copy of the sample desktop, with the debug switch on so that the
// reports also leave their copies in the working folder.
class SampleMachine : public ::testing::Environment {
 public:
  // The order is needed: the temporary root must exist and hold the sample desktop before the
  // control is registered and the debug value written. All of it must happen before any test reads
  // the kernel's settings, because those are read only once per process.
  void SetUp() override {
    root_ = std::make_unique<TempMachineRoot>();
    kernel_testing::CopySampleMachine(*root_);
    kernel_testing::RegisterControl();
    // The debug value "1" is what makes the report calls leave their copies (GetDeviceDetail.xml,
    // devicelist.xml, GetUpgradeDetail.xml and the rest) in the working folder, where SavedCopy
    // reads them.
    platform::RegSetValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient", u"debug", platform::RegValue::FromString(u"1"));
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<TempMachineRoot> root_;
};
// Registering during static initialisation makes gtest run SetUp before the first test and
// TearDown after the last. gtest takes ownership of the environment, and the pointer only holds
// the registration.
const auto* const kSampleMachine = ::testing::AddGlobalTestEnvironment(new SampleMachine);

// Parses a returned document the way a receiver of UTF-16 text does.
pugi::xml_document Parse(const std::u16string& text) {
  pugi::xml_document document;
  // The raw bytes are handed over with the encoding forced to UTF-16, so any encoding a
  // declaration names is not used to read them. The size is in bytes, hence the sizeof(char16_t)
  // factor, and parse_declaration keeps the declaration node so it shows up in Indented output.
  auto result = document.load_buffer(text.data(), text.size() * sizeof(char16_t), pugi::parse_default | pugi::parse_declaration,
                                     pugi::encoding_utf16);
  // A parse failure is a non-fatal failure carrying pugixml's description; the document is still
  // returned, so the caller's checks run and fail on their own.
  EXPECT_TRUE(result) << result.description();
  return document;
}

// The tree, indented, for comparing whole documents and reading diffs.
std::string Indented(const pugi::xml_document& document) {
  // Collects pugixml's output into a string instead of a stream.
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  // Two-space indentation in UTF-8 puts one node per line, so a mismatch against a golden file
  // reads as a line diff instead of one long line.
  document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  return writer.text;
}

void ExpectGolden(const char* name, const std::u16string& text) {
  // The comparison runs on the parsed and re-indented tree, not the raw text, so only the
  // structure and values of the document count.
  std::string actual = Indented(Parse(text));
  auto path = kGoldenDir / name;
  // With the variable set to any value, the golden file is overwritten with the current output and
  // the test is skipped. GTEST_SKIP returns from this function, so the comparison below is not
  // reached and a rewrite never counts as a pass.
  if (std::getenv("VANTRO_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    GTEST_SKIP() << "rewrote " << path;
  }
  EXPECT_EQ(actual, ReadFile(path)) << "differs from " << path;
}

// Names of the direct children in document order; the tests compare these vectors whole, so order
// and count both matter.
std::vector<std::string> ChildNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (auto child : node.children()) names.push_back(child.name());
  return names;
}

// Runs an XPath query over the node. An attribute match yields the attribute's value and an
// element match yields its text, so "/ORLN/class/@guid" and "/ORLN/version/Id" both give plain
// strings in document order.
std::vector<std::string> Texts(const pugi::xml_node& node, const char* path) {
  std::vector<std::string> texts;
  for (auto selected : node.select_nodes(path))
    texts.push_back(selected.attribute() ? selected.attribute().value() : selected.node().text().get());
  return texts;
}

// Device keys as the kernel holds them for the sample desktop, written in upper case; the
// lower-case copy in the upgrade cases shows the lookup is exact.
constexpr char16_t kGraphicsKey[] = u"D1340D8A43FFBC43B4183A7A550A7853";
constexpr char16_t kNetworkKey[] = u"7A38EE46F26F01F497EC823E297ADB27";
constexpr char16_t kModemKey[] = u"DE56867A7AC16CBA38A6B587551F760C";
constexpr char16_t kWebcamKey[] = u"0F1A65A543DF99464E26C5C61D7A82A0";
constexpr char16_t kUsb20HubKey[] = u"B19BA8887AFBB5F7BA7F799DDBB67055";  // no server data
constexpr char16_t kElsewhereKey[] = u"00000000000000000000000000000000";  // server data, no device

// A proxy on the sample desktop whose saved server answer is the fixture.
class SampleReports : public ::testing::Test {
 protected:
  // Every test starts from the same server answer: the fixture is copied into the working folder
  // as DeviceDetail.xml, overwriting what an earlier test left, and only then is InitProxy called,
  // which must return 1.
  void SetUp() override {
    // The working folder comes from the kernel settings, which the global environment prepared
    // before any test runs.
    const auto& folder = velmor::CKernelConfig::Get().workingFolder;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kGoldenDir / "sample_server_data.xml", folder / "DeviceDetail.xml",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(proxy_.InitProxy(), 1);
  }
  // Pairs with the InitProxy of SetUp, once per test.
  void TearDown() override { proxy_.UnintProxy(); }

  // Reads, by file name, a debug copy that a report call left in the working folder.
  static std::string SavedCopy(const char* name) {
    return ReadFile(velmor::CKernelConfig::Get().workingFolder / name);
  }

  CDrvProxy proxy_;
};

TEST_F(SampleReports, DeviceDetailDocumentOfTheSampleDesktop) {
  std::u16string text;
  // Report calls return 1 on success and 0 when there is nothing to report, as the failing cases
  // below show.
  ASSERT_EQ(proxy_.GetDeviceDetail(text), 1);
  // UTF-16 text: the declaration claims no other encoding.
  EXPECT_EQ(U8(text.substr(0, 27)), "<?xml version=\"1.0\"?><ORLN>");
  ExpectGolden("sample_device_detail.xml", text);
  // The debug copy is the same document, in UTF-8.
  pugi::xml_document saved;
  // The copy on disk is UTF-8 text, so it is loaded with load_string and compared as a tree with
  // the UTF-16 result.
  ASSERT_TRUE(saved.load_string(SavedCopy("GetDeviceDetail.xml").c_str()));
  EXPECT_EQ(Indented(saved), Indented(Parse(text)));
}

TEST_F(SampleReports, DeviceListDocumentOfTheSampleDesktop) {
  auto& shared = velmor::KernelShared::Get();
  // Built directly from the shared store and computer record, without going through the proxy.
  std::u16string text = velmor::BuildDeviceListDocument(*shared.store(), *shared.computer());
  ASSERT_FALSE(text.empty());
  ExpectGolden("sample_device_list.xml", text);
  auto document = Parse(text);
  auto items = document.document_element().children("Item");
  // children("Item") is a range, so the items are counted with std::distance.
  size_t count = std::distance(items.begin(), items.end());
  // There is one Item per device in the store plus one more for the computer itself.
  EXPECT_EQ(count, shared.store()->devices().size() + 1);
  auto last = document.document_element().last_child();
  // The computer's item is always last here; its model id is "COMPUTER\" followed by the
  // computer's device id, as DeviceListDocumentTest shows with a fixed id.
  EXPECT_EQ(std::string(last.child_value("DeviceModelId")), "COMPUTER\\" + U8(shared.computer()->ComputerDeviceId));
  // Sent to the server as UTF-8, it still reads as the same tree.
  pugi::xml_document asUtf8;
  // The declaration names no encoding, so the UTF-8 bytes load with pugixml's default reading and
  // must give the same tree.
  ASSERT_TRUE(asUtf8.load_string(U8(text).c_str()));
  EXPECT_EQ(Indented(asUtf8), Indented(document));
  // The saved devicelist.xml is the returned text converted byte for byte to UTF-8, not a
  // re-serialised tree.
  EXPECT_EQ(SavedCopy("devicelist.xml"), U8(text));
}

TEST_F(SampleReports, UpgradeDetailListsLaterVersions) {
  // Each case gives a key, the expected return value and the Id texts expected under
  // /ORLN/version.
  struct Case {
    const char16_t* key;
    int result;
    std::vector<std::string> ids;
  } cases[] = {
      {kGraphicsKey, 1, {"4"}},     // 2009-03-12 after the installed 2008-06-23; the installed one itself is not
      {kNetworkKey, 1, {}},         // the server's newest equals the installed date: an empty root
      {kModemKey, 1, {"1"}},        // no driver: every version with a valid date
      {kWebcamKey, 1, {}},          // no versions
      {kUsb20HubKey, 0, {}},        // no server data
      {kElsewhereKey, 0, {}},       // not a device of this machine
      {u"d1340d8a43ffbc43b4183a7a550a7853", 0, {}},  // device keys are exact
      {nullptr, 0, {}},
  };
  // Every version's SystemVersion must be the running platform's version number as decimal text.
  const std::string systemVersion = std::to_string(platform::GetVersion());
  for (const auto& c : cases) {
    // Sentinel text: a call that returns 0 must leave its output string untouched.
    std::u16string text = u"unchanged";
    // The message prints "null" for the null key, because U8 cannot be given a null pointer.
    ASSERT_EQ(proxy_.GetUpgradeDetail(c.key, text), c.result) << (c.key ? U8(c.key) : "null");
    if (c.result == 0) {
      EXPECT_EQ(text, u"unchanged");
      continue;
    }
    auto document = Parse(text);
    // An empty expected vector means the root holds no version element at all.
    EXPECT_EQ(Texts(document, "/ORLN/version/Id"), c.ids) << U8(c.key);
    for (const auto& sv : Texts(document, "/ORLN/version/SystemVersion")) EXPECT_EQ(sv, systemVersion);
  }
  std::u16string text;
  // The graphics device again, for its single later version checked field by field.
  ASSERT_EQ(proxy_.GetUpgradeDetail(kGraphicsKey, text), 1);
  auto upgrade = Parse(text);
  auto version = upgrade.document_element().child("version");
  // The children of a version element come in this fixed order.
  EXPECT_EQ(ChildNames(version),
            (std::vector<std::string>{"Id", "Version", "SystemVersion", "Date", "Size", "Provider", "Manufactory"}));
  EXPECT_EQ(std::string(version.child_value("Size")), "31457280");
  // The saved copy is the last returned text in UTF-8.
  EXPECT_EQ(SavedCopy("GetUpgradeDetail.xml"), U8(text));
}

TEST_F(SampleReports, VersionDetailDescribesOneDevice) {
  std::u16string text;
  ASSERT_EQ(proxy_.GetVersionDetail(kNetworkKey, text), 1);
  auto network = Parse(text);
  auto item = network.document_element().child("item");
  // A device with a known category and manufacturer has this field order, with pic between name
  // and manufactory.
  EXPECT_EQ(ChildNames(item), (std::vector<std::string>{"DeviceId", "DeviceDbId", "DeviceName", "be_used", "category_id",
                                                        "factory_id", "name", "pic", "manufactory", "versionlist"}));
  // These values come from the fixture server answer for the network device.
  EXPECT_EQ(std::string(item.child_value("DeviceDbId")), "21");
  EXPECT_EQ(std::string(item.child_value("name")), "网卡");
  EXPECT_EQ(std::string(item.child_value("pic")), "net.png");
  EXPECT_EQ(std::string(item.child_value("manufactory")), "Realtek");
  // The device's versions are listed in document order, here Id 3 then 9.
  EXPECT_EQ(Texts(item, "versionlist/version/Id"), (std::vector<std::string>{"3", "9"}));
  for (const auto& sv : Texts(item, "versionlist/version/SystemVersion"))
    EXPECT_EQ(sv, std::to_string(platform::GetVersion()));
  EXPECT_EQ(SavedCopy("GetVersionDetail.xml"), U8(text));

  // Unknown category and manufacturer: empty name and manufacturer, no picture.
  ASSERT_EQ(proxy_.GetVersionDetail(kModemKey, text), 1);
  auto modem = Parse(text);
  item = modem.document_element().child("item");
  // With an unknown category there is no pic element at all, while name and manufactory stay as
  // empty elements.
  EXPECT_EQ(ChildNames(item), (std::vector<std::string>{"DeviceId", "DeviceDbId", "DeviceName", "be_used", "category_id",
                                                        "factory_id", "name", "manufactory", "versionlist"}));
  EXPECT_EQ(std::string(item.child_value("name")), "");
  // category_id still carries the server's id 7 even though no category with that id is known.
  EXPECT_EQ(std::string(item.child_value("category_id")), "7");

  // Both unknown keys return 0 and neither touches the sentinel.
  text = u"unchanged";
  EXPECT_EQ(proxy_.GetVersionDetail(kUsb20HubKey, text), 0);
  EXPECT_EQ(proxy_.GetVersionDetail(kElsewhereKey, text), 0);
  EXPECT_EQ(text, u"unchanged");
}

TEST_F(SampleReports, VersionDetailOfTheComputer) {
  auto& shared = velmor::KernelShared::Get();
  std::u16string computerId = shared.computer()->ComputerDeviceId;
  // The computer's device id has 32 characters, the length of a device key, so it can be passed
  // where a key is expected.
  ASSERT_EQ(computerId.size(), 32u);
  std::u16string text = u"unchanged";
  // Without server data for the computer, the call fails like any unknown key.
  EXPECT_EQ(proxy_.GetVersionDetail(computerId.c_str(), text), 0);  // the server said nothing about it yet
  {
    // The server data is changed in place while holding the store's write lock. The inner scope
    // releases the lock before the proxy reads again.
    velmor::CDeviceStore* store = shared.store();
    auto lock = store->WriteServerData();
    velmor::DeviceInfo info;
    info.key = computerId;
    info.databaseId = 5;
    // The version is stored under the same number as its id.
    info.versions[1].id = 1;
    info.versions[1].name = u"BIOS 1.2";
    // emplace adds nothing if the key is already present; the failing call above shows there was
    // no entry.
    store->serverData().devices.emplace(computerId, info);
  }
  ASSERT_EQ(proxy_.GetVersionDetail(computerId.c_str(), text), 1);
  auto document = Parse(text);
  auto item = document.document_element().child("item");
  EXPECT_EQ(std::string(item.child_value("DeviceId")), U8(computerId));
  EXPECT_EQ(Texts(item, "versionlist/version/Version"), (std::vector<std::string>{"BIOS 1.2"}));
  // Matched ignoring case, then looked up under the key as given.
  EXPECT_EQ(proxy_.GetVersionDetail(platform::ToLower(computerId).c_str(), text), 0);
}

TEST_F(SampleReports, UploadDriverListNamesDevicesToSend) {
  std::u16string text;
  // The given folder, spaces included, is echoed unchanged as the param's path attribute.
  ASSERT_EQ(proxy_.GetUploadDriverList(text, u"/srv/Up Load"), 1);
  auto document = Parse(text);
  auto param = document.document_element().child("param");
  EXPECT_EQ(std::string(param.attribute("path").value()), "/srv/Up Load");
  // Of the sample devices, only the network device is named for sending by the fixture server
  // answer.
  EXPECT_EQ(Texts(param, "DeviceId"), (std::vector<std::string>{U8(kNetworkKey)}));
  EXPECT_EQ(SavedCopy("getparam.xml"), U8(text));

  // The default folder is "upload" under the working folder, in the same text form the kernel
  // writes paths.
  const std::string defaultFolder = U8(platform::PathToUtf16(velmor::CKernelConfig::Get().workingFolder / "upload"));
  // An empty folder and a null pointer both fall back on the default.
  for (const char16_t* folder : {u"", static_cast<const char16_t*>(nullptr)}) {
    ASSERT_EQ(proxy_.GetUploadDriverList(text, folder), 1);
    EXPECT_EQ(std::string(Parse(text).document_element().child("param").attribute("path").value()), defaultFolder);
  }

  // Nothing to send: "param" stays empty.
  {
    // Replacing the server data with an empty value under the write lock leaves no device to name.
    auto* store = velmor::KernelShared::Get().store();
    auto lock = store->WriteServerData();
    store->serverData() = {};
  }
  ASSERT_EQ(proxy_.GetUploadDriverList(text, u"x"), 1);
  // The param element is still written, with no children.
  EXPECT_TRUE(ChildNames(Parse(text).document_element().child("param")).empty());
}

TEST(ProxyReportsTest, UninitialisedProxyReportsNothing) {
  // A proxy that was never initialised: every report call returns 0 and leaves the output alone.
  CDrvProxy proxy;
  std::u16string text = u"unchanged";
  EXPECT_EQ(proxy.GetDeviceDetail(text), 0);
  EXPECT_EQ(proxy.GetUpgradeDetail(kGraphicsKey, text), 0);
  EXPECT_EQ(proxy.GetVersionDetail(kGraphicsKey, text), 0);
  EXPECT_EQ(proxy.GetUploadDriverList(text, u""), 0);
  EXPECT_EQ(text, u"unchanged");
}

// A small generated machine: two classes whose GUID texts sort differently
// from their file order, a class with only a hidden device, devices whose
// status is 0x1000 and 0x1001.
constexpr char kSmallMachine[] = R"(
  <Class guid="{4D36E968-E325-11CE-BFC1-08002BE10318}" name="Display" description="显示卡"/>
  <Class guid="{36FC9E60-C465-11CF-8056-444553540000}" name="USB" description="通用串行总线控制器"/>
  <Class guid="{4D36E972-E325-11CE-BFC1-08002BE10318}" name="Net" description="网络适配器"/>
  <Device id="PCI\DISPLAY\IDLE" status="0x00001000">
    <HardwareID><String>display-idle</String></HardwareID>
    <ClassGUID>{4D36E968-E325-11CE-BFC1-08002BE10318}</ClassGUID>
    <Mfg>Acme</Mfg>
    <DriverKey><Value name="DriverDesc">Acme display</Value><Value name="ProviderName">Acme</Value><Value name="DriverDate">7-1-2008</Value>
      <Value name="DriverVersion">1.0.0.0</Value></DriverKey>
  </Device>
  <Device id="PCI\DISPLAY\BUSY" status="0x00001001">
    <HardwareID><String>display-busy</String></HardwareID>
    <ClassGUID>{4D36E968-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
  <Device id="USB\HUB\0" status="0x0180200A">
    <HardwareID><String>usb-hub</String></HardwareID>
    <ClassGUID>{36FC9E60-C465-11CF-8056-444553540000}</ClassGUID>
  </Device>
  <Device id="NET\HIDDEN\0" status="0x40000000">
    <HardwareID><String>net-hidden</String></HardwareID>
    <ClassGUID>{4D36E972-E325-11CE-BFC1-08002BE10318}</ClassGUID>
  </Device>
)";

// Builds the key the kernel gives a device whose only hardware ID is the given one; the list
// passed is null-terminated. The result is dereferenced without a check, so MakeDeviceKey must
// produce a key for these IDs.
std::u16string KeyOf(const char16_t* hardwareId) {
  const char16_t* list[] = {hardwareId, nullptr};
  return *velmor::MakeDeviceKey(list);
}

// XPath search anywhere in the document for the device element whose deviceid attribute equals the
// key. If there is none, the node is empty, and its child values and attributes read as empty
// strings.
pugi::xml_node DeviceNode(const pugi::xml_document& document, const std::u16string& key) {
  return document.select_node(("//device[@deviceid='" + U8(key) + "']").c_str()).node();
}

TEST(DeviceDetailDocumentTest, ClassesDevicesAndServerFallbacks) {
  TempMachineRoot root;
  // The small machine is written into the temporary root's database before the store binds, so the
  // snapshot holds only its four devices.
  kernel_testing::WriteDatabase(root, kSmallMachine);
  velmor::CDeviceStore store;
  ASSERT_EQ(store.BindAndSnapshot(kernel_testing::ProgramDir()), 1);

  // The store's server data is still empty here, so this document shows the devices without any
  // server fallbacks.
  auto document = Parse(velmor::BuildDeviceDetailDocument(store, store.serverData()));
  // Ascending GUID text; the class of the hidden device alone is left out.
  EXPECT_EQ(Texts(document, "/ORLN/class/@guid"),
            (std::vector<std::string>{"{36FC9E60-C465-11CF-8056-444553540000}", "{4D36E968-E325-11CE-BFC1-08002BE10318}"}));
  auto display = document.select_node("/ORLN/class[@name='Display']").node();
  EXPECT_EQ(std::string(display.attribute("desc").value()), "显示卡");
  // Display holds both of its devices, the idle one and the busy one.
  EXPECT_EQ(ChildNames(display).size(), 2u);

  auto idle = DeviceNode(document, KeyOf(u"display-idle"));
  auto busy = DeviceNode(document, KeyOf(u"display-busy"));
  // The two statuses, 0x1000 and 0x1001, differ only in their lowest bit, and use follows that
  // difference: 0 for the idle device and 1 for the busy one.
  EXPECT_EQ(std::string(idle.attribute("use").value()), "0");
  EXPECT_EQ(std::string(busy.attribute("use").value()), "1");
  // Without server data: the ten children that are always written, no more.
  const std::vector<std::string> always{"id", "desc", "hwid", "location", "status", "problem",
                                        "version", "date", "provider", "mfg"};
  EXPECT_EQ(ChildNames(idle), always);
  EXPECT_EQ(ChildNames(busy), always);
  // The driver date 7-1-2008 is written as 2008-07-01, so it is read as month-day-year.
  EXPECT_EQ(std::string(idle.child_value("date")), "2008-07-01");
  EXPECT_EQ(std::string(busy.child_value("version")), "");  // no driver
  // The status is written in decimal: 0x1000 becomes 4096.
  EXPECT_EQ(std::string(idle.child_value("status")), "4096");
  // Without server data, the upload and upgrade flags are both 0.
  EXPECT_EQ(std::vector<std::string>({idle.attribute("upload").value(), idle.attribute("upgrade").value()}),
            (std::vector<std::string>{"0", "0"}));

  // An unknown category and manufacturer fall back on the device's own
  // texts; a known category wins over them.
  {
    auto lock = store.WriteServerData();
    auto& server = store.serverData();
    // Only category 1 is known; category 7 and manufacturer 9, used below, are not.
    server.categories[1] = {u"显卡", u"display.png"};
    velmor::DeviceInfo own;
    own.key = KeyOf(u"display-idle");
    own.categoryId = 7;
    own.manufacturerId = 9;
    own.ownName = u"自己的名字";
    own.ownPicture = u"own.png";
    own.ownManufacturer = u"Own Corp";
    // The server's version date, 2008-07-02, is one day after the installed driver's 2008-07-01,
    // and upgrade reads 1 below.
    own.versions[1].date = u"2008-07-02";
    server.devices[own.key] = own;
    // A copy of the idle device's data under the busy device's key, differing only in having the
    // known category 1.
    velmor::DeviceInfo known = own;
    known.key = KeyOf(u"display-busy");
    known.categoryId = 1;
    server.devices[known.key] = known;
  }
  document = Parse(velmor::BuildDeviceDetailDocument(store, store.serverData()));
  idle = DeviceNode(document, KeyOf(u"display-idle"));
  // With server data, the idle device gains six children beyond the ten always written.
  EXPECT_EQ(ChildNames(idle).size(), always.size() + 6);
  // With an unknown category and manufacturer, name, pic and manufactory fall back on the device's
  // own texts.
  EXPECT_EQ(std::string(idle.child_value("name")), "自己的名字");
  EXPECT_EQ(std::string(idle.child_value("pic")), "own.png");
  EXPECT_EQ(std::string(idle.child_value("manufactory")), "Own Corp");
  // The server's category id 7 is kept even though it is unknown.
  EXPECT_EQ(std::string(idle.child_value("category_id")), "7");
  EXPECT_EQ(std::string(idle.attribute("upgrade").value()), "1");
  busy = DeviceNode(document, KeyOf(u"display-busy"));
  // For the busy device, the known category's name and picture replace its own texts.
  EXPECT_EQ(std::string(busy.child_value("name")), "显卡");
  EXPECT_EQ(std::string(busy.child_value("pic")), "display.png");
}

TEST(DeviceListDocumentTest, EndsWithTheComputerEvenWithoutDevices) {
  velmor::CDeviceStore empty;
  velmor::CComputerInfo computer;
  computer.ComputerDeviceId = u"0123456789ABCDEF0123456789ABCDEF";
  computer.MakerName = u"联想";
  computer.MakerKey = "LENOVO";
  // SystemProduct is a fixed char array; snprintf stays within its size and terminates it.
  std::snprintf(computer.SystemProduct, sizeof computer.SystemProduct, "%s", "KaiTian M4600");
  // An empty store still yields a list holding the computer's item alone.
  auto document = Parse(velmor::BuildDeviceListDocument(empty, computer));
  auto items = document.document_element();
  EXPECT_EQ(ChildNames(items), std::vector<std::string>{"Item"});
  auto item = items.child("Item");
  EXPECT_EQ(ChildNames(item),
            (std::vector<std::string>{"DeviceId", "DeviceModelId", "DeviceHwId", "DeviceCpId", "DeviceLocation",
                                      "DescribesEncode", "Describes", "Company", "DeviceClassGuid", "DeviceClassName",
                                      "DeviceClassDesc", "DriverName", "DriverVersion", "DriverDate", "DriverProvider",
                                      "DriverManufactory"}));
  EXPECT_EQ(std::string(item.child_value("DeviceModelId")), "COMPUTER\\0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(std::string(item.child_value("Company")), "联想");
  // The computer's item carries the maker key in DeviceClassGuid and the system product in
  // DeviceClassName.
  EXPECT_EQ(std::string(item.child_value("DeviceClassGuid")), "LENOVO");
  EXPECT_EQ(std::string(item.child_value("DeviceClassName")), "KaiTian M4600");
}

}  // namespace
