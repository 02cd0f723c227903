// The proxy's server requests against a loopback server of the test's own, on
// a copy of the sample desktop: what is posted (exact form bodies and verify
// codes), how answers change the kernel's data, and how requests end, are
// cancelled and are refused.
#include "kernel/drv_proxy.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>

#include "kernel/kernel_config.h"
#include "kernel/kernel_shared.h"
#include "platform/atomic_file.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/version.h"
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
using kernel_testing::Md5Hex;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// Kernel strings are UTF-16; turning them into UTF-8 lets them be compared with, and joined into,
// the std::string bodies the server records.
std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// The environment is built with debug on, which later tests rely on when they read
// UploadDeviceListResult.xml, GetDeviceItemResult.xml and setparam.xml from the working folder.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kernel_testing::SampleMachineWithServer(/*debug=*/true));
using kernel_testing::Handler;
using kernel_testing::Server;


// One finish callback: the request id plus a copy of the result record, taken inside the callback
// so later checks do not depend on the memory behind the pointer.
struct Finish {
  unsigned id = 0;
  _DRV_RESULT record{};
};

// Collects every finish callback the proxy makes. Calls may come on another thread, so the list is
// guarded by a mutex and a condition variable wakes tests waiting for a count.
class Receiver : public IDRVCallBack {
 public:
  // The record arrives as a long that holds a pointer to a _DRV_RESULT; exactly sizeof one record
  // is copied out.
  void OnDrvCallBack(unsigned int requestId, long record) override {
    Finish f;
    f.id = requestId;
    std::memcpy(&f.record, reinterpret_cast<const void*>(record), sizeof f.record);
    // The lock is taken only after the copy, so the mutex covers just the push and the wake-up.
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(f);
    changed_.notify_all();
  }
  // Returns everything seen so far in this test, not only new entries, once at least count have
  // arrived or the timeout passes with fewer. WaitFor(0, 0ms) is used as an instant snapshot, and
  // WaitFor(1, 100ms) returning nothing shows that no callback came.
  std::vector<Finish> WaitFor(size_t count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, timeout, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Finish> seen_;
};

std::string Xml(std::string_view body) { return kernel_testing::ServerXml(body); }

// Answers every request with `xml` and counts what arrives.
void AnswerAll(std::string xml) {
  // The lambda holds its own copy of xml, so the handler outlives this call and answers every
  // later request until it is replaced.
  Handler().Set([xml](const RecordedRequest&) { return Reply::Http(200, xml); });
}

class ProxyRequestsTest : public ::testing::Test {
 protected:
  // The default answer and the callback are set before InitProxy. before_ is read after it, so
  // Received() leaves out requests from earlier tests and any sent while initialising.
  void SetUp() override {
    AnswerAll(Xml("<ErrorCode>0</ErrorCode>"));
    proxy_.SetCallback(&receiver_);
    ASSERT_EQ(proxy_.InitProxy(), 1);
    before_ = Server().Requests().size();
  }
  void TearDown() override { proxy_.UnintProxy(); }

  // Requests the server received during this test.
  std::vector<RecordedRequest> Received() const {
    auto all = Server().Requests();
    // Slices the server's full log from this test's starting index; the cast makes the offset
    // signed for iterator arithmetic.
    return {all.begin() + static_cast<long>(before_), all.end()};
  }
  // The server counts all requests ever received, so the wanted total is before_ plus count.
  bool WaitForReceived(size_t count) const { return Server().WaitForRequests(before_ + count, 10s); }

  static const velmor::CKernelConfig& Config() { return velmor::CKernelConfig::Get(); }
  static velmor::CComputerInfo& Computer() { return *velmor::KernelShared::Get().computer(); }
  static velmor::CDeviceStore& Store() { return *velmor::KernelShared::Get().store(); }
  static std::filesystem::path Working(const char* name) { return Config().workingFolder / name; }

  CDrvProxy proxy_;
  Receiver receiver_;
  // How many requests the server had logged when this test's proxy was ready.
  size_t before_ = 0;
};

// A form body's fields in the order sent.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& body) {
  // Values are kept as sent, still form-encoded. That is why the BIOS date below is compared with
  // %2F in place of each slash.
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // Using <= means an empty body yields one pair ("", ""). A trailing '&' yields a last empty
  // field: "a=1&" gives ("a","1") then ("","").
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string field = body.substr(start, end - start);
    // Only the first '=' splits, so "k=a=b" gives key "k" and value "a=b". A field with no '='
    // gets an empty value.
    size_t eq = field.find('=');
    fields.emplace_back(field.substr(0, eq), eq == std::string::npos ? "" : field.substr(eq + 1));
    start = end + 1;
  }
  return fields;
}

std::string Field(const RecordedRequest& request, std::string_view name) {
  for (auto& [key, value] : Fields(request.body))
    if (key == name) return value;
  // A distinct marker, so a missing field never compares equal to a field sent with an empty
  // value.
  return "<missing>";
}

TEST_F(ProxyRequestsTest, RefusedRequestsPostNothing) {
  // A proxy never initialised refuses with 207, and its cancel and end calls have no effect.
  CDrvProxy uninitialised;
  EXPECT_EQ(uninitialised.HttpRequest(3, 0, nullptr), 207u);
  uninitialised.CancelRequest(3);  // nothing to do, nothing happens
  uninitialised.EndRequest(3);

  // Ids 9 and 0 are refused with 206 whatever the parameter. Id 4 without a parameter, and each id
  // 8 parameter lacking a DeviceId inside "param", is refused with 202.
  struct Case {
    int id;
    int async;
    const char16_t* param;
    unsigned long expected;
  } cases[] = {
      {9, 0, nullptr, 206},
      {9, 1, u"<r><param/></r>", 206},
      {0, 0, nullptr, 206},
      {4, 1, nullptr, 202},  // transfers need a parameter
      {8, 0, u"<r><param path=\"x\"/></r>", 202},
      {8, 1, u"<r><param/></r>", 202},
      {8, 0, u"not xml", 202},
      {8, 0, u"<r><DeviceId>ABC</DeviceId></r>", 202},  // an item outside "param" does not count
      {8, 0, nullptr, 202},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_.HttpRequest(c.id, c.async, c.param), c.expected) << "id " << c.id;
  // No refused request reaches the server, and none finishes through the callback, not even the
  // async ones.
  EXPECT_EQ(Received().size(), 0u);
  EXPECT_EQ(receiver_.WaitFor(1, 100ms).size(), 0u);

  // A request 8 that failed to start does not hold its id.
  EXPECT_EQ(proxy_.HttpRequest(8, 0, u"<r><param><DeviceId>ABC</DeviceId></param></r>"), 105u);  // no DeviceList item
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(ProxyRequestsTest, FormBodiesAndVerifyCodesAsTheServerReceivesThem) {
  const auto& config = Config();
  const auto& computer = Computer();
  std::string pcid = U8(config.pcid), user = U8(config.userId), code = U8(config.productCode);
  std::string os = U8(computer.m_szOSVersion), host = U8(computer.HostName);
  // The OS field is the plain numeric platform version, so expected bodies can be built from it.
  ASSERT_EQ(os, std::to_string(platform::GetVersion()));

  // Both calls are synchronous, so both requests are logged before Received() is read.
  ASSERT_EQ(proxy_.HttpRequest(3, 0, nullptr), 0u);
  ASSERT_EQ(proxy_.HttpRequest(8, 0, u"<x><param><DeviceId>KEY-One</DeviceId><DeviceId>TWO</DeviceId></param></x>"),
            105u);  // the answer names no device
  auto received = Received();
  ASSERT_EQ(received.size(), 2u);

  // The agent sends its fields in name order.
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/api/getDeviceList.php");
  EXPECT_EQ(received[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // The verify code is the MD5 hex of ComputerId, UserId, OS version and product code joined with
  // no separators.
  EXPECT_EQ(received[0].body, "ComputerId=" + pcid + "&OSVersion=" + os + "&UserId=" + user +
                                  "&VerifyCode=" + Md5Hex(pcid + user + os + code));
  EXPECT_EQ(received[1].target, "/api/getDeviceDriver.php");
  // Only the first DeviceId of the parameter is posted. Its verify code is MD5 of that id followed
  // by the product code, so "TWO" appears nowhere.
  EXPECT_EQ(received[1].body, "DeviceId=KEY-One&OSVersion=" + os + "&VerifyCode=" + Md5Hex("KEY-One" + code));

  ASSERT_EQ(proxy_.HttpRequest(2, 0, nullptr), 0u);
  received = Received();
  ASSERT_EQ(received.size(), 3u);
  const RecordedRequest& upload = received[2];
  EXPECT_EQ(upload.target, "/api/uploadDevice.php");
  std::vector<std::string> names;
  for (auto& [name, value] : Fields(upload.body)) names.push_back(name);
  // The expected names are in sorted order and keep the spelling "ManuProductSerailNO" exactly as
  // the server receives it.
  EXPECT_EQ(names, (std::vector<std::string>{"BIOSProductDate", "BIOSProductVersion", "ComputerId", "ComputerName",
                                             "DeviceData", "ManuProductFamily", "ManuProductName",
                                             "ManuProductSKUNumber", "ManuProductSerailNO", "ManuProductUUID",
                                             "ManuProductVersion", "OEMManufactory", "OEMName", "OEMProduct",
                                             "OEMSignature", "OEMVersion", "SystemVersion", "UserId", "VerifyCode"}));
  // The upload's verify code uses the host name where the device-list request used the OS version.
  EXPECT_EQ(Field(upload, "VerifyCode"), Md5Hex(pcid + host + user + code));
  EXPECT_EQ(Field(upload, "BIOSProductDate"), "08%2F16%2F2004");
  EXPECT_EQ(Field(upload, "ManuProductName"), "LENOVO");
  EXPECT_EQ(Field(upload, "OEMSignature"), Field(upload, "OEMManufactory"));
  EXPECT_EQ(Field(upload, "SystemVersion"), os);
  // The device list travels as UTF-8, form-encoded.
  std::string deviceData = Field(upload, "DeviceData");
  EXPECT_NE(deviceData.find(U8(computer.ComputerDeviceId)), std::string::npos);
  // No raw '<' in the field shows the XML device list was form-encoded.
  EXPECT_EQ(deviceData.find('<'), std::string::npos);
}

TEST_F(ProxyRequestsTest, UploadAnswerSetsDatabaseIdsTheComputersIncluded) {
  auto& store = Store();
  // The test needs two distinct store devices to tell a set id from a reset one.
  ASSERT_GE(store.devices().size(), 2u);
  auto it = store.devices().begin();
  std::string first = U8(it->first), second = U8(std::next(it)->first);
  // The answer names the computer in lower case, yet its DbId is still set below, so that match
  // ignores case.
  std::string computerId = platform::Utf16ToUtf8(platform::ToLower(Computer().ComputerDeviceId));
  // First device gets 41, second has no DeviceDbId, the computer gets 7, and an unknown id must be
  // skipped without failing the request.
  AnswerAll(Xml("<ErrorCode>0</ErrorCode><Item><Id>" + first + "</Id><DeviceDbId>41</DeviceDbId></Item>"
                "<Item><Id>" + second + "</Id></Item>"  // no database id: 0
                "<Item><Id>" + computerId + "</Id><DeviceDbId>7</DeviceDbId></Item>"
                "<Item><Id>UNKNOWN</Id><DeviceDbId>9</DeviceDbId></Item>"));
  // The second device starts at 5, so its reset to 0 is observable. devices() is const, hence the
  // cast.
  const_cast<velmor::DeviceEntry&>(std::next(it)->second).databaseId = 5;
  // The store is checked only after the finish callback, once the answer has been handled.
  ASSERT_EQ(proxy_.HttpRequest(2, 1, nullptr), 0u);
  auto seen = receiver_.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 2u);
  EXPECT_EQ(seen[0].record.result, 0u);
  EXPECT_EQ(store.FindDevice(it->first)->databaseId, 41);
  EXPECT_EQ(store.FindDevice(std::next(it)->first)->databaseId, 0);
  EXPECT_EQ(Computer().DbId, 7);
  // Debug mode keeps the answer.
  EXPECT_NE(ReadFile(Working("UploadDeviceListResult.xml")).find("UNKNOWN"), std::string::npos);
}

// The computer's database id arrives with an upload answer on the
// notification thread while the page may be reading the computer's
// description on its own thread.
TEST_F(ProxyRequestsTest, ComputerDescriptionIsReadWhileAnUploadAnswerSetsItsDatabaseId) {
  const std::string computerId = U8(Computer().ComputerDeviceId);
  // Each round uses a new id (101, 102, 103), so a stale value from the previous round cannot
  // pass.
  for (size_t round = 1; round <= 3; ++round) {
    const std::string databaseId = std::to_string(100 + round);
    AnswerAll(Xml("<ErrorCode>0</ErrorCode><Item><Id>" + computerId + "</Id><DeviceDbId>" + databaseId +
                  "</DeviceDbId></Item>"));
    ASSERT_EQ(proxy_.HttpRequest(2, 1, nullptr), 0u);
    std::u16string document;
    // Keeps reading the computer description while the async upload is in flight, racing the read
    // against the DbId write. The receiver's list is cumulative, so round N waits for N callbacks.
    do {
      ASSERT_EQ(proxy_.GetComputerInfo(document), 1);
    } while (receiver_.WaitFor(round, 0ms).size() < round);
    // Once the callback has come, a fresh read must show this round's id.
    ASSERT_EQ(proxy_.GetComputerInfo(document), 1);
    EXPECT_NE(U8(document).find("<dbid>" + databaseId + "</dbid>"), std::string::npos) << U8(document);
  }
}

TEST_F(ProxyRequestsTest, RefusedDeviceListAnswerLeavesTheSavedOneAlone) {
  const std::string saved = Xml("<ErrorCode>0</ErrorCode><CategoryList><Item><Id>1</Id><Name>old</Name></Item></CategoryList>");
  // Writes a known file so each refused answer can be checked byte for byte against it.
  ASSERT_TRUE(platform::WriteFileWhole(Working("DeviceDetail.xml"), saved));
  struct Case {
    std::string answer;
    int status;
    unsigned long expected;
  } cases[] = {
      {Xml("<ErrorCode>3</ErrorCode><CategoryList><Item><Id>2</Id></Item></CategoryList>"), 200, 105},
      {Xml("<CategoryList><Item><Id>2</Id></Item></CategoryList>"), 200, 105},  // no code at all
      {Xml("<ErrorCode>zero</ErrorCode>"), 200, 105},
      {"not xml", 200, 103},
      {Xml("<ErrorCode>0</ErrorCode>"), 500, 101},
  };
  for (const auto& c : cases) {
    // Each request is synchronous, so the handler's reference to c is only used during its own
    // iteration.
    Handler().Set([&](const RecordedRequest&) { return Reply::Http(c.status, c.answer); });
    EXPECT_EQ(proxy_.HttpRequest(3, 0, nullptr), c.expected) << c.answer;
    EXPECT_EQ(ReadFile(Working("DeviceDetail.xml")), saved);
  }
  // An accepted answer replaces both the file and the server data.
  AnswerAll(Xml("<ErrorCode> 0 </ErrorCode><CategoryList><Item><Id>2</Id><Name>new</Name></Item></CategoryList>"));
  EXPECT_EQ(proxy_.HttpRequest(3, 0, nullptr), 0u);
  EXPECT_NE(ReadFile(Working("DeviceDetail.xml")).find("new"), std::string::npos);
  auto& store = Store();
  // The returned lock guards serverData() until the end of the test.
  auto lock = store.ReadServerData();
  // Category 1 is gone: the accepted answer replaced the server data rather than merging into it.
  EXPECT_EQ(store.serverData().categories.count(1), 0u);
  EXPECT_EQ(U8(store.serverData().categories.at(2).name), "new");
}

// An answer nested `depth` levels deep below its root (the root is level 1).
std::string NestedAnswer(int depth) {
  std::string open, close;
  // depth-1 open and close pairs; for example, depth 3 gives "<n><n></n></n>" after the error
  // code.
  for (int level = 1; level < depth; ++level) {
    open += "<n>";
    close += "</n>";
  }
  return Xml("<ErrorCode>0</ErrorCode>" + open + close);
}

TEST_F(ProxyRequestsTest, DeeplyNestedAnswersAreSavedFlatOrRefusedAsNotXml) {
  const std::string saved = Xml("<ErrorCode>0</ErrorCode><CategoryList><Item><Id>1</Id><Name>old</Name></Item></CategoryList>");
  struct Case {
    int depth;
    unsigned long expected;
  } cases[] = {
      {256, 0},     // as deep as an answer may be
      {257, 103},   // deeper than any real answer
      {20000, 103},
      {1000000, 103},
  };
  for (const auto& c : cases) {
    // Rewritten every round, because the accepted case overwrites the saved file.
    ASSERT_TRUE(platform::WriteFileWhole(Working("DeviceDetail.xml"), saved));
    std::string answer = NestedAnswer(c.depth);
    AnswerAll(answer);
    EXPECT_EQ(proxy_.HttpRequest(3, 0, nullptr), c.expected) << c.depth;
    std::string kept = ReadFile(Working("DeviceDetail.xml"));
    if (c.expected == 0) {
      // Saved without indentation: no bigger than what the server sent.
      EXPECT_LE(kept.size(), answer.size()) << c.depth;
      EXPECT_NE(kept.find("<n>"), std::string::npos);
    } else {
      // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch reports only the size and not megabytes of
      // text.
      EXPECT_TRUE(kept == saved) << c.depth << ": " << kept.size() << " bytes kept";
    }
  }
}

TEST_F(ProxyRequestsTest, AnAcceptedAnswerThatCantBeSavedFailsAndChangesNothing) {
  namespace fs = std::filesystem;
  const fs::path file = Working("DeviceDetail.xml");
  const std::string saved = Xml("<ErrorCode>0</ErrorCode><CategoryList><Item><Id>1</Id><Name>old</Name></Item></CategoryList>");
  // Well over the file-size limit below.
  std::string names;
  // Each item is 41 bytes for ids 100 to 299, so 200 items are about 8200 bytes, well past the
  // 2048-byte limit.
  for (int i = 0; i < 200; ++i) names += "<Item><Id>" + std::to_string(100 + i) + "</Id><Name>new</Name></Item>";
  AnswerAll(Xml("<ErrorCode>0</ErrorCode><CategoryList>" + names + "</CategoryList>"));

  // A full disk is a write that fails part way: a file-size limit does the same.
  // (The signal a write past the limit raises is ignored meanwhile: the write fails instead.)
  struct FileSizeLimit {
    rlimit before{};
    void (*handler)(int) = nullptr;
    // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the process.
    // Only the soft limit is lowered.
    explicit FileSizeLimit(rlim_t bytes) {
      handler = signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &before);
      rlimit limited = before;
      limited.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit, then the old handler, reversing the constructor.
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &before);
      signal(SIGXFSZ, handler);
    }
  };
  struct Case {
    const char* what;
    bool folder;
    int async;
  } cases[] = {
      {"a folder in its place", true, 0},
      {"a folder in its place", true, 1},
      {"the disk is full", false, 0},
      {"the disk is full", false, 1},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // The error_code overload keeps a missing file from throwing.
    fs::remove_all(file, ignored);
    if (c.folder) {
      // A directory at the file's path makes the save fail. The child "kept" shows the directory
      // was not removed.
      fs::create_directories(file / "kept");
    } else {
      // Written before the limit is set, because the limit applies to every file the process
      // writes.
      ASSERT_TRUE(platform::WriteFileWhole(file, saved));
    }
    unsigned long result;
    {
      // The limit lives only in this block, so the next round's WriteFileWhole runs unlimited.
      std::unique_ptr<FileSizeLimit> limit;
      if (!c.folder) limit = std::make_unique<FileSizeLimit>(2048);
      if (c.async) {
        // The receiver keeps earlier cases' callbacks, so the wait is for one more than already
        // seen.
        size_t seenBefore = receiver_.WaitFor(0, 0ms).size();
        ASSERT_EQ(proxy_.HttpRequest(3, 1, nullptr), 0u);
        auto seen = receiver_.WaitFor(seenBefore + 1);
        ASSERT_EQ(seen.size(), seenBefore + 1);
        result = seen.back().record.result;
      } else {
        result = proxy_.HttpRequest(3, 0, nullptr);
      }
    }
    EXPECT_EQ(result, 105u) << c.what;
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(file / "kept")) << c.what;
    } else {
      EXPECT_EQ(ReadFile(file), saved) << c.what;  // the old file, whole
    }
    auto& store = Store();
    auto lock = store.ReadServerData();
    // Category 100 is the answer's first new id; its absence shows the failed save left the server
    // data untouched.
    EXPECT_EQ(store.serverData().categories.count(100), 0u) << c.what;  // nor is the answer used
  }
  fs::remove_all(file);
  // Nothing is left beside it either.
  for (const auto& entry : fs::directory_iterator(Config().workingFolder))
    EXPECT_EQ(entry.path().filename().string().find("DeviceDetail.xml.tmp"), std::string::npos);
}

TEST_F(ProxyRequestsTest, AsynchronousDeviceListReachesWindowAndCallbackThenShowsUpgrades) {
  // A device of the sample with an installed driver.
  const velmor::DeviceEntry* device = nullptr;
  // Takes the first store device that has both a record and an installed driver.
  for (const auto& [key, entry] : Store().devices())
    if (entry.record && entry.record->Driver) {
      device = &entry;
      break;
    }
  ASSERT_NE(device, nullptr);
  std::string key = U8(device->key);
  AnswerAll(Xml("<ErrorCode>0</ErrorCode><DeviceList><Item><DeviceId>" + key +
                "</DeviceId><DeviceDbId>12</DeviceDbId><VersionList>"
                "<Item><Id>70</Id><Name>9.9.9.9</Name><Date>2099-05-01</Date><Size>100</Size></Item>"
                "<Item><Id>71</Id><Name>0.0.0.1</Name><Date>1990-01-01</Date><Size>100</Size></Item>"
                "</VersionList></Item></DeviceList>"));

  std::vector<std::pair<uintptr_t, _DRV_RESULT>> posted;
  // Collects window messages. wParam carries the request id and lParam a record pointer, copied
  // out inside the handler.
  platform::MessageWindow window([&](const platform::WindowMessage& m) {
    _DRV_RESULT record;
    std::memcpy(&record, reinterpret_cast<const void*>(m.lParam), sizeof record);
    posted.emplace_back(m.wParam, record);
  });
  // Registers the window in addition to the receiver set in SetUp; both must get the finish.
  proxy_.SetCallback(0x80C8, window.handle());

  ASSERT_EQ(proxy_.HttpRequest(3, 1, nullptr), 0u);
  auto seen = receiver_.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 3u);
  EXPECT_EQ(seen[0].record.kind, 0);
  EXPECT_EQ(seen[0].record.result, 0u);
  // Messages are handled on this thread, so posted is filled during this call.
  window.WaitAndDispatch(std::chrono::seconds(10));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 3u);
  EXPECT_EQ(posted[0].second.result, 0u);

  std::u16string upgrades;
  ASSERT_EQ(proxy_.GetUpgradeDetail(device->key.c_str(), upgrades), 1);
  EXPECT_NE(U8(upgrades).find("9.9.9.9"), std::string::npos);
  EXPECT_EQ(U8(upgrades).find("0.0.0.1"), std::string::npos);
  // The request ended with its record: the id is free again.
  EXPECT_EQ(proxy_.HttpRequest(3, 0, nullptr), 0u);
}

TEST_F(ProxyRequestsTest, SingleDeviceAnswerReplacesThatDevice) {
  // Versions 2, 3 and 4 each lack a name, date or size, and version 5 says IsUpload 0. K2 is a
  // second device item.
  AnswerAll(Xml("<ErrorCode>0</ErrorCode><DeviceList><Item><DeviceId>K1</DeviceId><DeviceDbId>3</DeviceDbId>"
                "<name>Own</name><be_used>1</be_used><VersionList>"
                "<Item><Id>1</Id><Name>1.0</Name><Date>2020-01-01</Date><Size>5</Size></Item>"
                "<Item><Id>2</Id><Date>2020-01-01</Date><Size>5</Size></Item>"          // no name
                "<Item><Id>3</Id><Name>3.0</Name><Size>5</Size></Item>"                  // no date
                "<Item><Id>4</Id><Name>4.0</Name><Date>2020-01-01</Date></Item>"         // no size
                "<Item><Id>5</Id><Name>5.0</Name><Date>2020-01-01</Date><Size>5</Size><IsUpload>0</IsUpload></Item>"
                "</VersionList></Item><Item><DeviceId>K2</DeviceId></Item></DeviceList>"));
  ASSERT_EQ(proxy_.HttpRequest(8, 0, u"<x><param><DeviceId>K1</DeviceId></param></x>"), 0u);
  auto& store = Store();
  auto lock = store.ReadServerData();
  const auto& devices = store.serverData().devices;
  ASSERT_EQ(devices.count(u"K1"), 1u);
  // Only the first item counts, although K2 is in the answer.
  EXPECT_EQ(devices.count(u"K2"), 0u);  // only the first item counts
  const auto& info = devices.at(u"K1");
  EXPECT_EQ(info.databaseId, 3);
  EXPECT_EQ(U8(info.ownName), "Own");
  EXPECT_EQ(info.inUse, 1);
  // Only versions 1 and 5 are kept; the items missing a name, date or size are dropped.
  ASSERT_EQ(info.versions.size(), 2u);
  EXPECT_EQ(info.versions.at(1).uploaded, 1);  // uploaded unless the server says otherwise
  EXPECT_EQ(info.versions.at(5).uploaded, 0);
  // The debug copy holds the raw answer, K2 included.
  EXPECT_NE(ReadFile(Working("GetDeviceItemResult.xml")).find("K2"), std::string::npos);
}

// The single-device query reads the answer as the device list query does:
// the device items of every "DeviceList" and the versions of every "VersionList".
TEST_F(ProxyRequestsTest, SingleDeviceAnswerIsReadAsTheDeviceListAnswerIs) {
  // Builds a version item with id n, name "n.0" and date 2020-01-0n. The date is only well formed
  // for n from 1 to 9.
  auto version = [](int id) {
    std::string n = std::to_string(id);
    return "<Item><Id>" + n + "</Id><Name>" + n + ".0</Name><Date>2020-01-0" + n + "</Date><Size>5</Size></Item>";
  };
  // An empty DeviceList comes first, then K7 with versions spread over two VersionLists.
  const std::string answer = Xml("<ErrorCode>0</ErrorCode><DeviceList/><DeviceList><Item><DeviceId>K7</DeviceId>"
                                 "<DeviceDbId>4</DeviceDbId><VersionList>" + version(1) + "</VersionList>"
                                 "<VersionList>" + version(2) + version(3) + "</VersionList></Item></DeviceList>");
  AnswerAll(answer);
  auto versionIds = [](const velmor::DeviceInfo& info) {
    std::vector<int32_t> ids;
    for (const auto& [id, v] : info.versions) ids.push_back(id);
    return ids;
  };
  auto& store = Store();
  ASSERT_EQ(proxy_.HttpRequest(3, 0, nullptr), 0u);
  std::vector<int32_t> fromList;
  {
    auto lock = store.ReadServerData();
    ASSERT_EQ(store.serverData().devices.count(u"K7"), 1u);
    fromList = versionIds(store.serverData().devices.at(u"K7"));
  }
  // An answer with no data empties the server data, so K7 can only come back through request 8.
  AnswerAll(Xml("<ErrorCode>0</ErrorCode>"));
  ASSERT_EQ(proxy_.HttpRequest(3, 0, nullptr), 0u);  // the server data is empty again
  AnswerAll(answer);
  ASSERT_EQ(proxy_.HttpRequest(8, 0, u"<x><param><DeviceId>K7</DeviceId></param></x>"), 0u);
  auto lock = store.ReadServerData();
  ASSERT_EQ(store.serverData().devices.count(u"K7"), 1u);
  const auto& info = store.serverData().devices.at(u"K7");
  EXPECT_EQ(info.databaseId, 4);
  // Versions from both VersionLists, 1, 2 and 3, as the device list request read them.
  EXPECT_EQ(versionIds(info), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(versionIds(info), fromList);
}

TEST_F(ProxyRequestsTest, ParameterIsSavedInDebugMode) {
  // The result is 105 because the default answer names no device; the parameter is saved all the
  // same.
  ASSERT_EQ(proxy_.HttpRequest(8, 0, u"<x><param FORCE=\"True\"><DeviceId>K9</DeviceId></param></x>"), 105u);
  std::string saved = ReadFile(Working("setparam.xml"));
  EXPECT_NE(saved.find("FORCE=\"True\""), std::string::npos);
  EXPECT_NE(saved.find("K9"), std::string::npos);
}

// The server holds its answer back until the test is done with the request.
class SlowServerTest : public ProxyRequestsTest {
 protected:
  void SetUp() override {
    ProxyRequestsTest::SetUp();
    Handler().Set([](const RecordedRequest&) {
      Reply r = Reply::Http(200, Xml("<ErrorCode>0</ErrorCode>"));
      // The 20-second pause outlasts WaitFor's 10-second default, so any finish seen earlier comes
      // from cancelling or ending, not from the answer.
      r.pause = 20s;
      return r;
    });
  }
};

TEST_F(SlowServerTest, CancelEndsTheRequestWithItsCode) {
  ASSERT_EQ(proxy_.HttpRequest(3, 1, nullptr), 0u);
  // Waiting for arrival makes the cancel land while the request is in flight.
  ASSERT_TRUE(WaitForReceived(1));
  // Both async and sync repeats of a running id are refused with 209.
  EXPECT_EQ(proxy_.HttpRequest(3, 1, nullptr), 209u);  // still running: not filed twice
  EXPECT_EQ(proxy_.HttpRequest(3, 0, nullptr), 209u);
  proxy_.CancelRequest(3);
  auto seen = receiver_.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 3u);
  // A cancelled request finishes with 104.
  EXPECT_EQ(seen[0].record.result, 104u);
  // Cancelling posts nothing more to the server.
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(SlowServerTest, UnintProxyReturnsOnlyAfterTheWorkerStopped) {
  ASSERT_EQ(proxy_.HttpRequest(8, 1, u"<x><param><DeviceId>K</DeviceId></param></x>"), 0u);
  ASSERT_TRUE(WaitForReceived(1));
  // The request is cancelled and its agent deleted: a worker still running
  // would use freed memory (the sanitizer builds catch that). Its finish
  // record found no request any more and was dropped.
  EXPECT_EQ(proxy_.UnintProxy(), 1);
  // No finish callback arrives after UnintProxy.
  EXPECT_EQ(receiver_.WaitFor(1, 100ms).size(), 0u);
  // After UnintProxy, requests are refused with 207, as on a proxy never initialised.
  EXPECT_EQ(proxy_.HttpRequest(8, 1, u"<x><param><DeviceId>K</DeviceId></param></x>"), 207u);
}

TEST_F(SlowServerTest, EndRequestWaitsAndPostsNothing) {
  ASSERT_EQ(proxy_.HttpRequest(2, 1, nullptr), 0u);
  ASSERT_TRUE(WaitForReceived(1));
  proxy_.CancelRequest(2);
  // Cancel, then end: the request is gone before its record comes, so nothing reaches the
  // receiver.
  proxy_.EndRequest(2);  // the record that follows finds no request
  EXPECT_EQ(receiver_.WaitFor(1, 200ms).size(), 0u);
  AnswerAll(Xml("<ErrorCode>0</ErrorCode>"));
  // The new answer has no pause, and id 2 is free again for a synchronous request.
  EXPECT_EQ(proxy_.HttpRequest(2, 0, nullptr), 0u);
}

}  // namespace
