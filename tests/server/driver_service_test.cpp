// The three requests against the sample repository and the sample machine's
// device list, through the service (no HTTP).
#include <gtest/gtest.h>

#include <set>

#include "server/error_codes.h"
#include "server/sqlite_db.h"
#include "tests/server/server_fixture.h"

namespace {

using namespace driver_server;
using namespace server_testing;

class DriverServiceTest : public ::testing::Test {
 protected:
  DriverService service_{SampleRepository(), ":memory:", kProductCode, [](const std::string&) {}};

  void Ask(const ServiceAnswer& reply, Answer& answer) {
    ParseAnswer(reply.body, answer);
    ASSERT_TRUE(answer.ok) << reply.body;
    ASSERT_EQ(answer.ErrorCode(), reply.errorCode);
  }
  void UploadSample(const std::string& pcid = "PC-0001") {
    Answer answer;
    ServiceAnswer reply = service_.UploadDeviceList(UploadForm(pcid, XpDesktop().document));
    Ask(reply, answer);
    ASSERT_EQ(answer.ErrorCode(), 0) << reply.body;
  }
};

// The digests are fixed texts, so the field order of each request is checked
// against the protocol, not against the server's own routine.
TEST_F(DriverServiceTest, EachRequestAcceptsOnlyItsOwnVerifyCode) {
  const std::string pcid = "PC-0001";
  const std::string key = "C13B6AFECF97EA6B38D21A8F5167FA1E";
  UploadSample(pcid);

  struct Case {
    const char* what;
    FormFields form;
    ServiceAnswer (DriverService::*request)(const FormFields&);
    bool accepted;
  } cases[] = {
      {"2: pcid, host, user, code", UploadForm(pcid, XpDesktop().document, "HOST-A"), &DriverService::UploadDeviceList,
       true},
      {"3: pcid, user, system, code", DeviceListForm(pcid), &DriverService::GetDeviceList, true},
      {"8: key, code", QueryForm(key), &DriverService::QueryDevice, true},
  };
  // The same forms with the literal digests in upper and lower case, and with
  // a digest over another field order.
  cases[0].form.find("VerifyCode")->second = "0053E54FE15B5B1178BB80EEE55CC182";
  cases[1].form.find("VerifyCode")->second = "9fdd517efb2284aaa88120e6580ae930";
  cases[2].form.find("VerifyCode")->second = "5A8E196DE3D904D4210131B467D072F9";
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE((service_.*c.request)(c.form).errorCode, kWrongVerifyCode);
    for (const char* wrong : {"", "0053E54FE15B5B1178BB80EEE55CC18", "00000000000000000000000000000000"}) {
      FormFields form = c.form;
      form.find("VerifyCode")->second = wrong;
      Answer answer;
      Ask((service_.*c.request)(form), answer);
      EXPECT_EQ(answer.ErrorCode(), kWrongVerifyCode);
    }
    FormFields form = c.form;
    form.erase("VerifyCode");
    EXPECT_EQ((service_.*c.request)(form).errorCode, kWrongVerifyCode);
  }
  // Request 3's digest with user and system swapped.
  FormFields swapped = DeviceListForm(pcid);
  swapped.find("VerifyCode")->second = Md5Hex(pcid + kXpSystem + "0" + kProductCode);
  EXPECT_EQ(service_.GetDeviceList(swapped).errorCode, kWrongVerifyCode);
}

TEST_F(DriverServiceTest, RefusedUploadStoresNothing) {
  FormFields form = UploadForm("PC-0002", XpDesktop().document);
  form.find("VerifyCode")->second = Md5Hex("PC-0002XP-DESKTOP0wrong-product");
  EXPECT_EQ(service_.UploadDeviceList(form).errorCode, kWrongVerifyCode);
  EXPECT_EQ(service_.GetDeviceList(DeviceListForm("PC-0002")).errorCode, kUnknownComputer);
}

TEST_F(DriverServiceTest, UploadAnswersADatabaseIdPerDeviceAndTheComputer) {
  const SampleMachine& machine = XpDesktop();
  Answer answer;
  Ask(service_.UploadDeviceList(UploadForm("PC-0001", machine.document)), answer);
  std::map<std::string, long long> ids;
  for (pugi::xml_node item : answer.root.children("Item"))
    ids[item.child("Id").text().as_string()] = item.child("DeviceDbId").text().as_llong();
  ASSERT_EQ(ids.size(), machine.devices.size() + 1);
  ASSERT_TRUE(ids.count(machine.computerKey));
  std::set<long long> distinct;
  for (auto& [key, id] : ids) {
    EXPECT_GT(id, 0) << key;
    distinct.insert(id);
  }
  EXPECT_EQ(distinct.size(), ids.size());

  // Uploading again, or from another computer with the same devices, keeps
  // each device's id: ids name devices, not uploads.
  for (const char* pcid : {"PC-0001", "PC-0003"}) {
    Answer again;
    Ask(service_.UploadDeviceList(UploadForm(pcid, machine.document)), again);
    for (pugi::xml_node item : again.root.children("Item"))
      EXPECT_EQ(item.child("DeviceDbId").text().as_llong(), ids[item.child("Id").text().as_string()]);
  }
}

TEST_F(DriverServiceTest, ReuploadReplacesTheComputersDeviceList) {
  UploadSample();
  const SampleDevice& nic = XpDesktop().ByHardwareId("PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10");
  std::string shorter = "<ORLN><Item><DeviceId>" + nic.key + "</DeviceId><DeviceHwId>" +
                        "PCI\\VEN_10EC&amp;DEV_8139&amp;SUBSYS_813910EC&amp;REV_10</DeviceHwId>" +
                        "<DeviceClassName>Net</DeviceClassName></Item></ORLN>";
  ASSERT_EQ(service_.UploadDeviceList(UploadForm("PC-0001", shorter)).errorCode, 0);
  Answer answer;
  Ask(service_.GetDeviceList(DeviceListForm("PC-0001")), answer);
  auto items = answer.root.child("DeviceList").children("Item");
  ASSERT_EQ(std::distance(items.begin(), items.end()), 1);
  EXPECT_EQ(VersionNames(DeviceItem(answer, nic.key)), std::vector<std::string>{"5.728.825.2009"});
}

TEST_F(DriverServiceTest, DeviceListAnswerMatchesTheRepositoryToTheSampleMachine) {
  UploadSample();
  const SampleMachine& machine = XpDesktop();
  Answer answer;
  Ask(service_.GetDeviceList(DeviceListForm("PC-0001")), answer);

  // Every uploaded device is answered, the computer included.
  auto items = answer.root.child("DeviceList").children("Item");
  EXPECT_EQ(static_cast<size_t>(std::distance(items.begin(), items.end())), machine.devices.size() + 1);

  std::map<int, std::string> categories;
  for (pugi::xml_node c : answer.root.child("CategoryList").children("Item"))
    categories[c.child("Id").text().as_int()] = c.child("Name").text().as_string();
  std::map<int, std::string> manufacturers;
  for (pugi::xml_node m : answer.root.child("ManufactoryList").children("Item"))
    manufacturers[m.child("Id").text().as_int()] = m.child("Name").text().as_string();

  struct Expect {
    const char* hardwareId;
    std::vector<std::string> versions;  // sorted
    const char* category;
    const char* manufacturer;
  } expectations[] = {
      // Newer and older versions; the Vista-only package is not offered to XP.
      {"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1", {"6.14.11.6375", "6.14.11.8250"}, "显卡", "NVIDIA"},
      // Matched by a less specific ID.
      {"PCI\\VEN_8086&DEV_24C5&SUBSYS_80F31043&REV_02", {"5.10.0.6305"}, "声卡", "Realtek"},
      // One package serves several devices.
      {"PCI\\VEN_8086&DEV_2560&SUBSYS_80A61043&REV_03", {"9.1.1.1025"}, "主板", "Intel"},
      {"PCI\\VEN_8086&DEV_24C3&SUBSYS_80A61043&REV_02", {"9.1.1.1025"}, "主板", "Intel"},
      // The package's category, not the setup class's ("图像设备").
      {"USB\\VID_0C45&PID_613C&REV_0100", {"5.8.36.0"}, "摄像头", "Sonix"},
      // No package: the class's category and the client's own manufacturer.
      {"ACPI\\PNP0303", {}, "输入设备", "(标准键盘)"},
      {"MONITOR\\SAM0213", {}, "显示器", "(标准监视器类型)"},
  };
  // The newer packages of the sample are kept as source files, which the
  // server packs: the server holds their archives.
  const std::set<std::string> kHeld = {"6.14.11.8250", "5.10.0.6305", "9.1.1.1025", "5.8.36.0"};
  for (const Expect& e : expectations) {
    SCOPED_TRACE(e.hardwareId);
    const SampleDevice& device = machine.ByHardwareId(e.hardwareId);
    pugi::xml_node item = DeviceItem(answer, device.key);
    ASSERT_TRUE(item);
    std::vector<std::string> names = VersionNames(item);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, e.versions);
    EXPECT_EQ(categories[item.child("CategoryId").text().as_int()], e.category);
    EXPECT_EQ(manufacturers[item.child("ManufactoryId").text().as_int()], e.manufacturer);
    EXPECT_EQ(item.child("be_used").text().as_int(), e.versions.empty() ? 0 : 1);
    EXPECT_EQ(item.child("DeviceName").text().as_string(), device.description);
    EXPECT_GT(item.child("DeviceDbId").text().as_int(), 0);
    for (pugi::xml_node v : item.child("VersionList").children("Item")) {
      EXPECT_STREQ(v.child("SystemVersion").text().as_string(), kXpSystem);
      EXPECT_GT(v.child("Size").text().as_int(), 0);
      EXPECT_GT(v.child("Id").text().as_int(), 0);
      // The packages kept as source files are held; the others are not.
      EXPECT_STREQ(v.child("IsUpload").text().as_string(), kHeld.count(v.child("Name").text().as_string()) ? "1" : "0")
          << v.child("Name").text().as_string();
      EXPECT_EQ(std::string(v.child("Date").text().as_string()).size(), 10u);
    }
  }
  pugi::xml_node computer = DeviceItem(answer, machine.computerKey);
  ASSERT_TRUE(computer);
  EXPECT_EQ(categories[computer.child("CategoryId").text().as_int()], "计算机");

  // The same devices asked from Vista get the Vista package and lose the XP ones.
  Answer vista;
  ASSERT_EQ(service_.UploadDeviceList(UploadForm("PC-VISTA", machine.document)).errorCode, 0);
  Ask(service_.GetDeviceList(DeviceListForm("PC-VISTA", kVistaSystem)), vista);
  const SampleDevice& card = machine.ByHardwareId("PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1");
  EXPECT_EQ(VersionNames(DeviceItem(vista, card.key)), std::vector<std::string>{"7.15.11.7519"});
}

TEST_F(DriverServiceTest, QueryAnswersOneDeviceWithItsOwnNames) {
  UploadSample();
  const SampleDevice& camera = XpDesktop().ByHardwareId("USB\\VID_0C45&PID_613C&REV_0100");
  Answer answer;
  Ask(service_.QueryDevice(QueryForm(camera.key)), answer);
  auto items = answer.root.child("DeviceList").children("Item");
  ASSERT_EQ(std::distance(items.begin(), items.end()), 1);
  pugi::xml_node item = *items.begin();
  EXPECT_EQ(item.child("DeviceId").text().as_string(), camera.key);
  EXPECT_STREQ(item.child("name").text().as_string(), "摄像头");
  EXPECT_STREQ(item.child("Pic").text().as_string(), "camera.png");
  EXPECT_STREQ(item.child("manufactory").text().as_string(), "Sonix");
  EXPECT_EQ(item.child("CategoryId").text().as_int(), 10);
  pugi::xml_node version = item.child("VersionList").child("Item");
  EXPECT_STREQ(version.child("Name").text().as_string(), "5.8.36.0");
  EXPECT_STREQ(version.child("Date").text().as_string(), "2008-11-20");
  EXPECT_GT(version.child("Size").text().as_int(), 0);  // the packed archive's size
  EXPECT_STREQ(version.child("Provider").text().as_string(), "Sonix");
  // Keys compare without regard to case.
  std::string lower = camera.key;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(service_.QueryDevice(QueryForm(lower)).errorCode, 0);
}

TEST_F(DriverServiceTest, MalformedRequestsGetTheirErrorCodes) {
  UploadSample();
  struct Case {
    const char* what;
    ServiceAnswer reply;
    int expected;
  } cases[] = {
      {"device list not XML", service_.UploadDeviceList(UploadForm("PC-9", "<ORLN><Item>")), kBadDeviceList},
      {"device list empty", service_.UploadDeviceList(UploadForm("PC-9", "")), kBadDeviceList},
      {"no computer id (upload)", service_.UploadDeviceList(UploadForm("", XpDesktop().document)), kBadRequest},
      {"no computer id (list)", service_.GetDeviceList(DeviceListForm("")), kBadRequest},
      {"system not a number", service_.GetDeviceList(DeviceListForm("PC-0001", "5.1")), kBadRequest},
      {"computer never uploaded", service_.GetDeviceList(DeviceListForm("PC-NEW")), kUnknownComputer},
      {"no device key", service_.QueryDevice(QueryForm("")), kBadRequest},
      {"device nobody uploaded", service_.QueryDevice(QueryForm("C13B6AFECF97EA6B38D21A8F5167FA1E")), kUnknownDevice},
      {"query system not a number", service_.QueryDevice(QueryForm(XpDesktop().computerKey, "")), kBadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer;
    Ask(c.reply, answer);
    EXPECT_EQ(answer.ErrorCode(), c.expected);
    EXPECT_FALSE(std::string(answer.root.child("ErrorMessage").text().as_string()).empty());
  }
  // A list whose items lack keys, or repeat one, files the usable items once.
  std::string odd = "<ORLN><Item><DeviceId></DeviceId></Item><Item><DeviceId>" + std::string(41, 'A') +
                    "</DeviceId></Item><Item><DeviceId>AB</DeviceId></Item><Item><DeviceId>ab</DeviceId></Item></ORLN>";
  Answer answer;
  Ask(service_.UploadDeviceList(UploadForm("PC-ODD", odd)), answer);
  auto items = answer.root.children("Item");
  EXPECT_EQ(std::distance(items.begin(), items.end()), 1);
}

// A device list of one device, claimed under the graphics card's key but with
// other hardware: what a second client may upload for any key it has seen.
std::string ClaimForCardKey(const std::string& hardwareId, const std::string& className) {
  const SampleDevice& card = XpDesktop().ByHardwareId("PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1");
  return "<ORLN><Item><DeviceId>" + card.key + "</DeviceId><DeviceHwId>" + hardwareId +
         "</DeviceHwId><Describes>claimed</Describes><DeviceClassName>" + className + "</DeviceClassName></Item></ORLN>";
}

// Each computer is answered from what it uploaded itself: another computer
// re-uploading a device key with other hardware IDs changes only its own
// answers. Request 8, which names no computer, goes by what most computers
// listing the device report.
TEST_F(DriverServiceTest, OneComputersUploadNeverChangesAnothersAnswers) {
  const SampleDevice& card = XpDesktop().ByHardwareId("PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1");
  const std::vector<std::string> cardDrivers{"6.14.11.6375", "6.14.11.8250"};
  const std::vector<std::string> nicDriver{"5.728.825.2009"};
  const std::string nicClaim = ClaimForCardKey("PCI\\VEN_10EC&amp;DEV_8139&amp;SUBSYS_813910EC&amp;REV_10", "Net");
  auto answered = [&](const std::string& pcid) {
    Answer answer;
    Ask(service_.GetDeviceList(DeviceListForm(pcid)), answer);
    return VersionNames(DeviceItem(answer, card.key));
  };
  auto queried = [&] {
    Answer answer;
    Ask(service_.QueryDevice(QueryForm(card.key)), answer);
    return VersionNames(answer.root.child("DeviceList").child("Item"));
  };

  UploadSample("PC-HONEST-1");
  ASSERT_EQ(service_.UploadDeviceList(UploadForm("PC-CLAIMS", nicClaim)).errorCode, 0);
  EXPECT_EQ(answered("PC-HONEST-1"), cardDrivers);
  EXPECT_EQ(answered("PC-CLAIMS"), nicDriver);
  EXPECT_EQ(queried(), cardDrivers) << "a tie goes to the computer that listed the device first";

  // Two computers claiming the network card outweigh one honest one for
  // request 8, and still change nothing for the honest computer's own list.
  ASSERT_EQ(service_.UploadDeviceList(UploadForm("PC-CLAIMS-2", nicClaim)).errorCode, 0);
  EXPECT_EQ(queried(), nicDriver);
  EXPECT_EQ(answered("PC-HONEST-1"), cardDrivers);
  UploadSample("PC-HONEST-2");
  UploadSample("PC-HONEST-3");
  EXPECT_EQ(queried(), cardDrivers);
}

// A repeated field is refused whole, whichever field it is: otherwise one
// value could pass the verify code and another be stored.
TEST_F(DriverServiceTest, RefusesFormsThatRepeatAField) {
  const std::string key = XpDesktop().computerKey;
  struct Case {
    const char* what;
    FormFields form;
    const char* field;
    std::string second;
    ServiceAnswer (DriverService::*request)(const FormFields&);
  } cases[] = {
      {"2: a checked field", UploadForm("PC-DUP", XpDesktop().document), "ComputerName", "OTHER-HOST",
       &DriverService::UploadDeviceList},
      {"2: the verify code", UploadForm("PC-DUP", XpDesktop().document), "VerifyCode", "0", &DriverService::UploadDeviceList},
      {"2: the device list", UploadForm("PC-DUP", XpDesktop().document), "DeviceData", "<ORLN/>",
       &DriverService::UploadDeviceList},
      {"2: an unchecked field", UploadForm("PC-DUP", XpDesktop().document), "SystemVersion", "1",
       &DriverService::UploadDeviceList},
      {"3: the computer", DeviceListForm("PC-0001"), "ComputerId", "PC-OTHER", &DriverService::GetDeviceList},
      {"8: the device", QueryForm(key), "DeviceId", "C13B6AFECF97EA6B38D21A8F5167FA1E", &DriverService::QueryDevice},
  };
  UploadSample("PC-0001");
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ((service_.*c.request)(c.form).errorCode, 0) << "the form is good once";
    c.form.emplace(c.field, c.second);
    Answer answer;
    Ask((service_.*c.request)(c.form), answer);
    EXPECT_EQ(answer.ErrorCode(), kBadRequest);
    EXPECT_NE(std::string(answer.root.child_value("ErrorMessage")).find(c.field), std::string::npos);
  }
  // The doubled uploads left the first good one as it was.
  Answer list;
  Ask(service_.GetDeviceList(DeviceListForm("PC-DUP")), list);
  auto items = list.root.child("DeviceList").children("Item");
  EXPECT_EQ(static_cast<size_t>(std::distance(items.begin(), items.end())), XpDesktop().devices.size() + 1);
}

// A database written when devices held one shared report keeps serving its
// computers: each list gets a copy of the reports it had.
TEST_F(DriverServiceTest, DatabasesWithSharedDeviceReportsKeepTheirLists) {
  const SampleDevice& card = XpDesktop().ByHardwareId("PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1");
  TempFolder folder;
  const std::string path = (folder.path() / "old.db").string();
  {
    SqliteDb old(path);
    old.Execute(R"sql(
CREATE TABLE devices(id INTEGER PRIMARY KEY AUTOINCREMENT, device_key TEXT NOT NULL UNIQUE COLLATE NOCASE,
  model_id TEXT NOT NULL DEFAULT '', hardware_id TEXT NOT NULL DEFAULT '', compatible_id TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '', company TEXT NOT NULL DEFAULT '', class_name TEXT NOT NULL DEFAULT '',
  is_computer INTEGER NOT NULL DEFAULT 0);
CREATE TABLE computers(id INTEGER PRIMARY KEY AUTOINCREMENT, pcid TEXT NOT NULL UNIQUE,
  uploaded_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE computer_devices(computer_id INTEGER NOT NULL REFERENCES computers(id),
  device_id INTEGER NOT NULL REFERENCES devices(id), position INTEGER NOT NULL,
  driver_version TEXT NOT NULL DEFAULT '', driver_date TEXT NOT NULL DEFAULT '',
  driver_provider TEXT NOT NULL DEFAULT '', PRIMARY KEY(computer_id, device_id));
INSERT INTO computers(id, pcid) VALUES(7, 'PC-OLD');
INSERT INTO computer_devices(computer_id, device_id, position) VALUES(7, 41, 0);
)sql");
    Statement device(old,
                     "INSERT INTO devices(id, device_key, hardware_id, description, class_name) "
                     "VALUES(41, ?1, 'PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1', 'the card', 'Display')");
    device.Bind(1, card.key).Run();
  }
  DriverService service(SampleRepository(), path, kProductCode, [](const std::string&) {});
  Answer answer;
  ParseAnswer(service.GetDeviceList(DeviceListForm("PC-OLD")).body, answer);
  ASSERT_EQ(answer.ErrorCode(), 0);
  pugi::xml_node item = DeviceItem(answer, card.key);
  EXPECT_EQ(item.child("DeviceDbId").text().as_int(), 41);
  EXPECT_STREQ(item.child_value("DeviceName"), "the card");
  EXPECT_EQ(VersionNames(item), (std::vector<std::string>{"6.14.11.6375", "6.14.11.8250"}));
  // New uploads file the known key under its old id.
  Answer upload;
  ParseAnswer(service.UploadDeviceList(UploadForm("PC-NEW", XpDesktop().document)).body, upload);
  bool sameId = false;
  for (pugi::xml_node i : upload.root.children("Item"))
    if (card.key == i.child_value("Id")) sameId = i.child("DeviceDbId").text().as_int() == 41;
  EXPECT_TRUE(sameId);
}

}  // namespace
