// The driver transfer requests (backup and upload, download, local backup)
// and the install engine's upload, against a loopback server of the test's
// own on a copy of the sample desktop: what the server receives, the files
// left behind, the records posted, and cancellation.
#include "kernel/drv_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "kernel/fenwy.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_shared.h"
#include "kernel/verify_code.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/http/loopback_server.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/server_environment.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using http_testing::LoopbackServer;
using http_testing::RecordedRequest;
using http_testing::Reply;
using http_testing::SwitchableHandler;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;
namespace fs = std::filesystem;

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Debug is off here, so transfer requests leave no debug copies. The environment is registered
// during static initialisation and owned by gtest.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kernel_testing::SampleMachineWithServer(/*debug=*/false));
using kernel_testing::Handler;
using kernel_testing::Server;


// Every record posted, progress and finish alike.
struct Posted {
  unsigned id = 0;
  // Read from bytes 4 to 7 of every record; it chooses whether the record is copied as a progress
  // or a result layout.
  int32_t kind = 0;
  uint32_t code = 0;  // result of a finish record
  // Filled only for progress records.
  uint32_t total = 0, done = 0;
  std::string text;
};

class Receiver : public IDRVCallBack {
 public:
  // The address holds a pointer to the record. The kind field at offset 4 is read first, then the
  // whole record is copied with memcpy into the matching struct. Texts are ANSI and converted to
  // UTF-8. Appending and notifying under the lock is what wakes WaitForFinal on another thread.
  void OnDrvCallBack(unsigned int requestId, long address) override {
    const char* record = reinterpret_cast<const char*>(address);
    Posted p;
    p.id = requestId;
    std::memcpy(&p.kind, record + 4, 4);
    if (p.kind == kDrvKindProgress) {
      _DRV_PROGRESS progress;
      std::memcpy(&progress, record, sizeof progress);
      p.total = progress.total;
      p.done = progress.done;
      p.text = U8(platform::AnsiToUtf16(progress.text));
    } else {
      _DRV_RESULT result;
      std::memcpy(&result, record, sizeof result);
      p.code = result.result;
      p.text = U8(platform::AnsiToUtf16(result.text));
    }
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(p);
    changed_.notify_all();
  }
  // Everything up to and including the first kernel finish record.
  std::vector<Posted> WaitForFinal(std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> guard(lock_);
    // Waits until any kernel finish record is among those seen, or until the timeout passes.
    // Either way it returns a copy of everything seen, so a timeout shows as a missing finish in
    // the test's own checks.
    changed_.wait_for(guard, timeout, [&] {
      for (const auto& p : seen_)
        if (p.kind == kDrvKindFinishedByKernel) return true;
      return false;
    });
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Posted> seen_;
};

std::string Xml(std::string_view body) { return kernel_testing::ServerXml(body); }

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default answer for every request is error code 0; tests override it with their own
    // handlers.
    Handler().Set([](const RecordedRequest&) { return Reply::Http(200, Xml("<ErrorCode>0</ErrorCode>")); });
    // The callback is set before InitProxy.
    proxy_.SetCallback(&receiver_);
    ASSERT_EQ(proxy_.InitProxy(), 1);
    // The count of requests already recorded, so Received returns only those this test caused.
    before_ = Server().Requests().size();
  }
  void TearDown() override { proxy_.UnintProxy(); }

  std::vector<RecordedRequest> Received() const {
    auto all = Server().Requests();
    return {all.begin() + static_cast<long>(before_), all.end()};
  }
  static const velmor::CKernelConfig& Config() { return velmor::CKernelConfig::Get(); }
  static velmor::CDeviceStore& Store() { return *velmor::KernelShared::Get().store(); }
  static fs::path Working(const char* name) { return Config().workingFolder / name; }

  // The device key of the sample machine's device whose instance ID contains `part`.
  static std::string KeyOf(std::u16string_view part) {
    // Searches the sample machine's devices by a substring of the instance ID. If none matches,
    // the test fails and an empty key is returned.
    for (const auto& [key, entry] : Store().devices())
      if (std::u16string_view(entry.record->DeviceId).find(part) != std::u16string_view::npos) return U8(key);
    ADD_FAILURE() << "no device " << U8(part);
    return {};
  }
  // Builds a param document with one DeviceId per item. The attributes are appended as given, so
  // they must begin with a space.
  static std::u16string Param(std::initializer_list<std::string> items, std::string attributes = "") {
    std::string text = "<r><param" + attributes + ">";
    for (const auto& item : items) text += "<DeviceId>" + item + "</DeviceId>";
    return platform::Utf8ToUtf16(text + "</param></r>");
  }

  CDrvProxy proxy_;
  Receiver receiver_;
  size_t before_ = 0;
};

// Instance-ID parts used to pick the NIC and the display out of the sample devices.
const std::u16string kNic = u"VEN_10EC&DEV_8139";
const std::u16string kDisplay = u"VEN_10DE";

TEST_F(TransferTest, DownloadFetchesKeyAndDriverIdItemsAndDescribesKnownVersions) {
  const std::string nic = KeyOf(kNic);
  // The server knows version 17 of the NIC: the package gets its description.
  Handler().Set([&](const RecordedRequest& r) {
    if (r.method == "POST")
      return Reply::Http(200, Xml("<ErrorCode>0</ErrorCode><DeviceList><Item><DeviceId>" + nic +
                                  "</DeviceId><DeviceName>Net card</DeviceName><VersionList><Item><Id>17</Id><Name>5.728.0825.2009</Name>"
                                  "<Date>2009-08-25</Date><Size>5</Size><Provider>Realtek</Provider>"
                                  "<Manufactory>Realtek Semiconductor</Manufactory></Item></VersionList></Item></DeviceList>"));
    return Reply::Http(200, "archive of " + r.target, "application/octet-stream");
  });
  // A first, synchronous request 8 with the NIC posts and receives that description. before_ is
  // then moved forward so only the downloads below are counted.
  ASSERT_EQ(proxy_.HttpRequest(8, 0, Param({nic}).c_str()), 0u);
  before_ = Server().Requests().size();

  const std::string other(32, 'A');
  // Items are a key and a driver id separated by whitespace. The bare key has no id, "../outside
  // 3" is not a key, and the empty item is empty, so only two of the five are downloaded. The
  // double space and trailing text still give id 4.
  auto param = Param({nic + " 17", other + "  4 extra", nic, "../outside 3", ""});
  ASSERT_EQ(proxy_.HttpRequest(5, 1, param.c_str()), 0u);
  auto posted = receiver_.WaitForFinal();

  auto received = Received();
  ASSERT_EQ(received.size(), 2u);  // the bare key, the path and the empty item are skipped
  EXPECT_EQ(received[0].method, "GET");
  // Each download is a GET of the configured download path with the item's DriverId as the query.
  EXPECT_EQ(received[0].target, U8(Config().driverDownloadPath) + "?DriverId=17");
  EXPECT_EQ(received[1].target, U8(Config().driverDownloadPath) + "?DriverId=4");
  auto folder = Working("download");
  // Each package is saved as its key plus ".zip" in the download folder, holding the body exactly
  // as served.
  EXPECT_EQ(ReadFile(folder / (nic + ".zip")), "archive of " + received[0].target);
  EXPECT_TRUE(fs::exists(folder / (other + ".zip")));
  // The path-like item leaves no file outside the download folder.
  EXPECT_FALSE(fs::exists(Config().workingFolder / "outside.zip"));

  // Only the version the server data knows is described.
  std::string index = ReadFile(folder / "drvinfo.ini");
  // The NIC's section in drvinfo.ini is filled from the server's description of version 17. The
  // other key has no server data, so it gets no section.
  EXPECT_NE(index.find("[" + nic + "]\r\ndesc=Net card\r\nversion=5.728.0825.2009\r\ndate=2009-08-25\r\n"
                       "manufactory=Realtek Semiconductor\r\nprovider=Realtek\r\n"),
            std::string::npos)
      << index;
  EXPECT_EQ(index.find(other), std::string::npos);

  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().kind, kDrvKindFinishedByKernel);
  EXPECT_EQ(posted.back().code, 0u);
  size_t agentFinishes = 0;
  // One agent finish record per downloaded package.
  for (const auto& p : posted) agentFinishes += p.kind == kDrvKindFinishedByAgent;
  EXPECT_EQ(agentFinishes, 2u);
}

TEST_F(TransferTest, LocalBackupReportsProgressForKnownBackupCapableDevicesOnly) {
  const std::string nic = KeyOf(kNic), display = KeyOf(kDisplay);
  auto folder = Working("backup-three");
  // Three items, of which only the NIC and the display are backed up; the progress total still
  // counts all three.
  auto param = Param({nic, std::string(32, '0'), display}, " path=\"" + folder.string() + "\"");
  ASSERT_EQ(proxy_.HttpRequest(6, 1, param.c_str()), 0u);
  auto posted = receiver_.WaitForFinal();
  // Exactly two progress records, then the finish.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].kind, kDrvKindProgress);
  // The first progress is item 1 of 3 and names the NIC. The next jumps to 3 of 3, so the middle
  // item posts nothing.
  EXPECT_EQ(posted[0].done, 1u);
  EXPECT_EQ(posted[0].total, 3u);
  EXPECT_NE(posted[0].text.find("8139"), std::string::npos) << posted[0].text;
  EXPECT_EQ(posted[1].done, 3u);
  EXPECT_EQ(posted[1].total, 3u);
  EXPECT_EQ(posted[2].kind, kDrvKindFinishedByKernel);
  EXPECT_EQ(posted[2].code, 0u);
  // Both archives begin with the cabinet signature.
  EXPECT_EQ(ReadFile(folder / (nic + ".zip")).substr(0, 4), "MSCF");
  EXPECT_EQ(ReadFile(folder / (display + ".zip")).substr(0, 4), "MSCF");
  std::string index = ReadFile(folder / "drvinfo.ini");
  EXPECT_NE(index.find("[" + nic + "]\r\ndesc="), std::string::npos);
  EXPECT_NE(index.find("\r\nprovider=Realtek"), std::string::npos) << index;
  // A local backup sends nothing to the server.
  EXPECT_TRUE(Received().empty());
}

TEST_F(TransferTest, UnusableFoldersAreRefusedBeforeAnythingStarts) {
  for (int id : {4, 5, 6, 7}) {
    // Requests 4 to 7 refuse a drive-letter folder and an unparsable parameter with 202, returned
    // directly by HttpRequest before anything is sent.
    EXPECT_EQ(proxy_.HttpRequest(id, 1, Param({KeyOf(kNic)}, " path=\"D:\\drivers\"").c_str()), 202u) << id;
    EXPECT_EQ(proxy_.HttpRequest(id, 0, u"not xml"), 202u) << id;
  }
}

// The multipart body of request 4 as the server receives it: the form
// fields in key order, then the archive.
struct Part {
  std::string name, filename, value;
};

// Splits a multipart body on the boundary taken from Content-Type. A part's name and optional
// filename come from its header, and its value lies between the blank line and the CRLF before the
// next boundary. A closing "--", or a part without both of those, ends the loop.
std::vector<Part> Parts(const RecordedRequest& request) {
  std::string type = request.Header("Content-Type");
  std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
  std::vector<Part> parts;
  const std::string& body = request.body;
  size_t at = body.find(boundary);
  while (at != std::string::npos) {
    size_t start = at + boundary.size();
    if (body.compare(start, 2, "--") == 0) break;
    size_t head = body.find("\r\n\r\n", start);
    size_t next = body.find("\r\n" + boundary, head);
    if (head == std::string::npos || next == std::string::npos) break;
    std::string header = body.substr(start, head - start);
    Part p;
    size_t name = header.find("name=\"");
    p.name = header.substr(name + 6, header.find('"', name + 6) - name - 6);
    if (size_t file = header.find("filename=\""); file != std::string::npos)
      p.filename = header.substr(file + 10, header.find('"', file + 10) - file - 10);
    p.value = body.substr(head + 4, next - head - 4);
    parts.push_back(p);
    // Skips the CRLF so the next search starts at the boundary itself.
    at = next + 2;
  }
  return parts;
}

TEST_F(TransferTest, BackupAndUploadSendsEachArchiveAndChecksEachAnswer) {
  const std::string nic = KeyOf(kNic), display = KeyOf(kDisplay);
  // The display's upload is refused by the server; the NIC's accepted.
  Handler().Set([&](const RecordedRequest& r) {
    // The display's upload is recognised by its DeviceId form value.
    bool display = r.body.find("name=\"DeviceId\"\r\n\r\n" + KeyOf(kDisplay)) != std::string::npos;
    return Reply::Http(200, Xml(display ? "<ErrorCode>3</ErrorCode>" : "<ErrorCode>0</ErrorCode>"));
  });
  // force="1" sends every listed device that is backed up; the key of 32 ones matches no sample
  // device and only two uploads reach the server.
  auto param = Param({nic, std::string(32, '1'), display}, " force=\"1\"");
  ASSERT_EQ(proxy_.HttpRequest(4, 1, param.c_str()), 0u);
  auto posted = receiver_.WaitForFinal();

  auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, U8(Config().driverUploadPath));
  auto parts = Parts(received[0]);
  std::vector<std::string> names;
  for (const auto& p : parts) names.push_back(p.name);
  // The form fields arrive sorted by name, with the archive part last under its file name.
  EXPECT_EQ(names, (std::vector<std::string>{"ComputerId", "Date", "DeviceId", "Manufactory", "Provider",
                                             "SystemVersion", "UserId", "VerifyCode", "Version", nic + ".zip"}));
  ASSERT_EQ(parts.size(), 10u);
  EXPECT_EQ(parts[2].value, nic);
  // The user id is 0.
  EXPECT_EQ(parts[6].value, "0");
  EXPECT_EQ(parts[8].value, "5.728.825.2009");
  // VerifyCode is the MD5 hex of the user id, pcid, device key and product code, joined in that
  // order.
  EXPECT_EQ(parts[7].value, kernel_testing::Md5Hex("0" + U8(Config().pcid) + nic + U8(Config().productCode)));
  // The archive's filename is its full path in the temp folder under the working folder.
  EXPECT_EQ(parts[9].filename, (Working("temp") / (nic + ".zip")).string());
  EXPECT_EQ(parts[9].value.substr(0, 4), "MSCF");
  uint32_t cabinetSize;
  // Bytes 8 to 11 of a cabinet header hold the cabinet's total size, which must equal the length
  // of the uploaded part.
  std::memcpy(&cabinetSize, parts[9].value.data() + 8, 4);
  EXPECT_EQ(cabinetSize, parts[9].value.size());

  // Each upload's own answer decides its record: 0, then 105 for the refusal.
  std::vector<uint32_t> uploadCodes;
  for (const auto& p : posted)
    if (p.kind == kDrvKindFinishedByAgent) uploadCodes.push_back(p.code);
  // The server's error code 3 becomes record code 105; code 0 stays 0.
  EXPECT_EQ(uploadCodes, (std::vector<uint32_t>{0, 105}));
  EXPECT_EQ(posted.back().kind, kDrvKindFinishedByKernel);
  EXPECT_EQ(posted.back().code, 0u);
  // The temp folder is removed once the uploads finish.
  EXPECT_FALSE(fs::exists(Working("temp")));
}

TEST_F(TransferTest, BackupAndUploadWithoutForceSendsOnlyWhatTheServerAsksFor) {
  // No server data: no device's upload verdict is 1.
  ASSERT_EQ(proxy_.HttpRequest(4, 0, Param({KeyOf(kNic)}).c_str()), 0u);
  EXPECT_TRUE(Received().empty());
}

TEST_F(TransferTest, CancellingAnUploadStopsTheRequestAndRemovesItsFolder) {
  Handler().Set([](const RecordedRequest&) {
    Reply slow = Reply::Http(200, Xml("<ErrorCode>0</ErrorCode>"));
    slow.pause = 30s;  // the server takes its time to answer
    return slow;
  });
  auto param = Param({KeyOf(kNic), KeyOf(kDisplay)}, " force=\"1\"");
  ASSERT_EQ(proxy_.HttpRequest(4, 1, param.c_str()), 0u);
  // Waits until the first upload reaches the server, so the cancel arrives while it is in flight.
  ASSERT_TRUE(Server().WaitForRequests(before_ + 1, 10s));
  proxy_.CancelRequest(4);
  auto posted = receiver_.WaitForFinal();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().kind, kDrvKindFinishedByKernel);
  // A cancelled request finishes with code 104.
  EXPECT_EQ(posted.back().code, 104u);
  EXPECT_EQ(Received().size(), 1u);  // the second device is skipped
  EXPECT_FALSE(fs::exists(Working("temp")));
}

TEST_F(TransferTest, EngineUploadsOnceAndStopsEveryUploadAfterACancel) {
  CFenwy fenwy;
  // Init(0) collects no inventory, which is why SystemVersion is empty below.
  ASSERT_EQ(fenwy.Init(0), 1);
  const std::u16string key = platform::Utf8ToUtf16(KeyOf(kNic));
  _DRV_DEVICE* device = fenwy.GetDrvObject(key.c_str());
  ASSERT_NE(device, nullptr);
  // A nested folder that does not exist yet.
  auto folder = Working("sendrix/deeper");
  const std::u16string folderText = platform::Utf8ToUtf16(folder.string());

  // Sendrix runs synchronously: 0 on success, after exactly one request.
  EXPECT_EQ(fenwy.Sendrix(device, key.c_str(), folderText.c_str()), 0u);
  auto received = Received();
  ASSERT_EQ(received.size(), 1u);
  auto parts = Parts(received[0]);
  ASSERT_EQ(parts.size(), 10u);
  EXPECT_EQ(parts[5].value, "");  // no inventory collected by Init(0)
  // The engine's verify code is the same as the kernel helper's for user "0".
  EXPECT_EQ(parts[7].value, U8(velmor::UploadDriverVerifyCode(u"0", Config().pcid, key, Config().productCode)));
  EXPECT_TRUE(fs::exists(folder / (U8(key) + ".zip")));  // the archive stays

  // A cancelled engine still backs up, then stops with 205 without sending.
  fenwy.EndSendrix();
  // Removing the archive first shows that the cancelled call below writes it again.
  fs::remove(folder / (U8(key) + ".zip"));
  // After backing up, the cancelled engine returns 205 and sends nothing.
  EXPECT_EQ(fenwy.Sendrix(device, key.c_str(), folderText.c_str()), 205u);
  EXPECT_TRUE(fs::exists(folder / (U8(key) + ".zip")));
  EXPECT_EQ(Received().size(), 1u);
  fenwy.Uninit();
}

TEST_F(TransferTest, EngineUploadCancelledFromAnotherThreadWhileTheServerWaits) {
  Handler().Set([](const RecordedRequest&) {
    Reply slow = Reply::Http(200, Xml("<ErrorCode>0</ErrorCode>"));
    slow.pause = 30s;
    return slow;
  });
  CFenwy fenwy;
  ASSERT_EQ(fenwy.Init(0), 1);
  const std::u16string key = platform::Utf8ToUtf16(KeyOf(kNic));
  const std::u16string folder = platform::Utf8ToUtf16(Working("sendrix-cancel").string());
  // The canceller waits, at most 10 s, for the upload to reach the server, then cancels from its
  // own thread while Sendrix is blocked on the slow answer.
  std::thread canceller([&] {
    Server().WaitForRequests(before_ + 1, 10s);
    fenwy.EndSendrix();
  });
  uint32_t result = fenwy.Sendrix(fenwy.GetDrvObject(key.c_str()), key.c_str(), folder.c_str());
  canceller.join();
  // Cancelled in flight, the engine returns 104, the same code the proxy's cancel posts.
  EXPECT_EQ(result, 104u);
  fenwy.Uninit();
}

TEST(VerifyCodeTest, UploadCodeOfUserZeroAndAnEmptyPcid) {
  // With an empty pcid, the code is the MD5 of the user id, key and product code alone.
  EXPECT_EQ(U8(velmor::UploadDriverVerifyCode(u"0", u"", u"ABCDEF", u"71403c9e25186")),
            kernel_testing::Md5Hex("0ABCDEF71403c9e25186"));
}

}  // namespace
