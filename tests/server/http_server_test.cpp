// The server on a loopback port: the HTTP agent's own form posts are
// understood (including code-page host names), every request is logged on
// one line, wrong methods and paths are refused, and a stop ends it cleanly.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "http/http_request.h"
#include "platform/text.h"
#include "server/driver_http_server.h"
#include "server/error_codes.h"
#include "tests/server/server_fixture.h"
#include "tests/support/temp_root.h"

namespace {

using namespace driver_server;
using namespace server_testing;

// The server on 127.0.0.1 with an ephemeral port, serving on its own thread.
class RunningServer {
 public:
  explicit RunningServer(const std::string& database = ":memory:")
      : log_([this](const std::string& line) {
          std::lock_guard<std::mutex> guard(lock_);
          lines_.push_back(line);
        }) {
    ServerSettings settings;
    settings.port = 0;
    settings.repository = SampleRepository();
    settings.database = database;
    server_ = std::make_unique<DriverHttpServer>(settings, log_);
    port_ = server_->Bind();
    if (port_ > 0) runner_ = std::thread([this] { server_->Run(); });
  }
  ~RunningServer() {
    server_->Stop();
    if (runner_.joinable()) runner_.join();
  }
  int port() const { return port_; }
  std::u16string Url(const char* path) const {
    return u"http://127.0.0.1:" + platform::Utf8ToUtf16(std::to_string(port_)) + platform::Utf8ToUtf16(path);
  }
  // The log lines, once there are `count` of them or 10 s have passed: a
  // request is logged after its answer has gone out.
  std::vector<std::string> Lines(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (lines_.size() >= count || std::chrono::steady_clock::now() > deadline) return lines_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  RequestLog log_;
  std::unique_ptr<DriverHttpServer> server_;
  int port_ = -1;
  std::thread runner_;
};

httplib::Client ClientFor(const RunningServer& server) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  return client;
}

int PostForm(httplib::Client& client, const char* path, const FormFields& form) {
  httplib::Params params(form.begin(), form.end());
  auto result = client.Post(path, params);
  if (!result || result->status != 200) return -100;
  Answer answer;
  ParseAnswer(result->body, answer);
  return answer.ok ? answer.ErrorCode() : -200;
}

class DriverHttpServerTest : public ::testing::Test {
 protected:
  testing_support::TempMachineRoot root_;  // the agent's code page: 936 unless the registry says otherwise
};

// The agent sends wide fields in the machine's code page and the device list
// as UTF-8; the verify code is the digest of the code-page bytes.
TEST_F(DriverHttpServerTest, AnswersTheAgentsFormPosts) {
  RunningServer server;
  ASSERT_GT(server.port(), 0);
  const std::u16string pcid = u"6B29FC40-CA47-1067-B31D-00DD010662DA";
  const std::u16string host = u"办公室 电脑";
  std::string ansi = platform::Utf16ToAnsi(pcid + host + u"0" + u"71403c9e25186");
  ASSERT_NE(ansi, platform::Utf16ToUtf8(pcid + host + u"0" + u"71403c9e25186"));  // really a code page

  CHttpRequest upload;
  upload.HTTPAddParam(u"ComputerId", pcid);
  upload.HTTPAddParam(u"ComputerName", host);
  upload.HTTPAddParam(u"SystemVersion", u"170393861");
  upload.HTTPAddParam(u"UserId", u"0");
  upload.HTTPAddParam(u"VerifyCode", platform::Utf8ToUtf16(Md5Hex(ansi)));
  upload.HTTPAddParam(u"DeviceData", std::string_view(XpDesktop().document));
  upload.HTTPAddHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  ASSERT_EQ(upload.HTTPCreateRequest(2, u"POST", kHttpResponseXml, server.Url(kUploadPath), 0), kHttpOk);
  pugi::xml_node root = upload.ResponseDocument()->document_element();
  EXPECT_STREQ(root.child_value("ErrorCode"), "0");
  EXPECT_EQ(std::distance(root.children("Item").begin(), root.children("Item").end()),
            static_cast<long>(XpDesktop().devices.size() + 1));

  CHttpRequest list;
  list.HTTPAddParam(u"ComputerId", pcid);
  list.HTTPAddParam(u"UserId", u"0");
  list.HTTPAddParam(u"OSVersion", u"170393861");
  list.HTTPAddParam(u"VerifyCode",
                    platform::Utf8ToUtf16(Md5Hex(platform::Utf16ToAnsi(pcid + u"0170393861" + u"71403c9e25186"))));
  list.HTTPAddHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  ASSERT_EQ(list.HTTPCreateRequest(3, u"POST", kHttpResponseXml, server.Url(kDeviceListPath), 0), kHttpOk);
  root = list.ResponseDocument()->document_element();
  EXPECT_STREQ(root.child_value("ErrorCode"), "0");
  const SampleDevice& card = XpDesktop().ByHardwareId("PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1");
  bool found = false;
  for (pugi::xml_node item : root.child("DeviceList").children("Item"))
    if (card.key == item.child_value("DeviceId")) found = item.child("VersionList").child("Item");
  EXPECT_TRUE(found);
  // Chinese category names survive the round trip.
  EXPECT_STREQ(root.child("CategoryList").child("Item").child_value("Name"), "显卡");
}

TEST_F(DriverHttpServerTest, LogsOneLinePerRequestAndRefusesOtherMethodsAndPaths) {
  RunningServer server;
  httplib::Client client = ClientFor(server);
  EXPECT_EQ(PostForm(client, kQueryDevicePath, QueryForm("C13B6AFECF97EA6B38D21A8F5167FA1E")), kUnknownDevice);
  FormFields bad = DeviceListForm("PC-1");
  bad.find("VerifyCode")->second = "WRONG\nforged log line";
  EXPECT_EQ(PostForm(client, kDeviceListPath, bad), kWrongVerifyCode);

  auto get = client.Get(kUploadPath);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->get_header_value("Allow"), "POST");
  auto missing = client.Post("/api/nothing.php", "x=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // Each line is written once its answer has gone out, so a client may see the
  // next answer before the previous line lands: look for each line, not an order.
  auto lines = server.Lines(4);
  ASSERT_EQ(lines.size(), 4u);
  for (const char* expected :
       {"127.0.0.1 POST /api/getDeviceDriver.php 200 request=8 ErrorCode=5", "request=3 ErrorCode=2",
        "GET /api/uploadDevice.php 405", "POST /api/nothing.php 404"}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(expected) != std::string::npos; }),
              1)
        << expected;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
}

TEST_F(DriverHttpServerTest, ServesConcurrentClients) {
  RunningServer server;
  {
    httplib::Client client = ClientFor(server);
    ASSERT_EQ(PostForm(client, kUploadPath, UploadForm("PC-0", XpDesktop().document)), 0);
  }
  constexpr int kClients = 4;
  constexpr int kRequestsEach = 5;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client = ClientFor(server);
      std::string pcid = "PC-" + std::to_string(c + 1);
      for (int i = 0; i < kRequestsEach; ++i) {
        if (PostForm(client, kUploadPath, UploadForm(pcid, XpDesktop().document)) == 0 &&
            PostForm(client, kDeviceListPath, DeviceListForm(pcid)) == 0 &&
            PostForm(client, kQueryDevicePath, QueryForm(XpDesktop().computerKey)) == 0)
          ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered, kClients * kRequestsEach);
}

TEST_F(DriverHttpServerTest, KeepsItsStateInTheDatabaseFile) {
  TempFolder folder;
  std::string database = (folder.path() / "state.db").string();
  {
    RunningServer first(database);
    httplib::Client client = ClientFor(first);
    ASSERT_EQ(PostForm(client, kUploadPath, UploadForm("PC-0", XpDesktop().document)), 0);
  }
  RunningServer second(database);
  httplib::Client client = ClientFor(second);
  EXPECT_EQ(PostForm(client, kDeviceListPath, DeviceListForm("PC-0")), 0);
}

TEST_F(DriverHttpServerTest, StopBeforeRunAndTakenAddressesEndAtOnce) {
  RunningServer running;
  ServerSettings settings;
  settings.repository = SampleRepository();
  settings.database = ":memory:";
  settings.port = running.port();
  RequestLog quiet([](const std::string&) {});
  DriverHttpServer clash(settings, quiet);
  EXPECT_EQ(clash.Bind(), -1);

  settings.port = 0;
  DriverHttpServer early(settings, quiet);
  ASSERT_GT(early.Bind(), 0);
  early.Stop();
  EXPECT_TRUE(early.Run());  // returns at once instead of serving
}

}  // namespace
