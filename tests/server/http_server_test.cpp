// The server on a loopback port: the HTTP agent's own form posts are
// understood (including code-page host names), every request is logged on
// one line, wrong methods and paths are refused, and a stop ends it cleanly.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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

using Clock = std::chrono::steady_clock;

// Packages of the sample repository kept as source files.
constexpr size_t kPackedAtStart = 4;

// The server on 127.0.0.1 with an ephemeral port, serving on its own thread.
class RunningServer {
 public:
  explicit RunningServer(const std::string& database = ":memory:",
                         const std::function<void(ServerSettings&)>& adjust = nullptr)
      : log_([this](const std::string& line) {
          std::lock_guard<std::mutex> guard(lock_);
          lines_.push_back(line);
        }) {
    ServerSettings settings;
    settings.port = 0;
    settings.repository = SampleRepository();
    settings.database = database;
    if (adjust) adjust(settings);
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
  // Whether a log line with `text` appears within 10 s.
  bool Logged(const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& line : lines_)
          if (line.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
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

// A plain TCP client for what HTTP libraries won't send: bodies that stop
// short, doubled headers, half-closed connections, a byte at a time. `from`
// picks the client address among the loopback addresses.
class RawConnection {
 public:
  RawConnection(int port, const char* from = "127.0.0.1") {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawConnection() {
    if (socket_ >= 0) ::close(socket_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  RawConnection(RawConnection&& other) noexcept
      : socket_(std::exchange(other.socket_, -1)), connected_(other.connected_) {}

  bool connected() const { return connected_; }
  // False once the server has stopped taking bytes (closed or reset).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }
  void HalfClose() { ::shutdown(socket_, SHUT_WR); }
  // Whether the server has closed its side (or reset) within `limit`.
  bool ClosedWithin(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd fd{socket_, POLLIN, 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      char byte[4096];
      ssize_t got = ::recv(socket_, byte, sizeof byte, 0);
      if (got <= 0) return true;
      received_.append(byte, static_cast<size_t>(got));
    }
    return false;
  }
  // What the server sent until it closed or `limit` passed.
  std::string Reply(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    ClosedWithin(limit);
    return received_;
  }
  // What has arrived so far, without waiting for the close.
  std::string ReplyUntil(std::string_view end, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = Clock::now() + limit;
    while (received_.find(end) == std::string::npos && Clock::now() < deadline)
      if (ClosedWithin(std::chrono::milliseconds(20))) break;
    return received_;
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
  std::string received_;
};

std::string FormText(const FormFields& form) {
  std::string text;
  for (const auto& [name, value] : form) {
    if (!text.empty()) text += '&';
    text += httplib::detail::encode_query_param(name) + "=" + httplib::detail::encode_query_param(value);
  }
  return text;
}

std::string PostHead(const char* path, const std::string& framing) {
  return std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\n" + framing + "\r\n";
}

std::string Chunked(const std::string& body, size_t chunk) {
  std::string text;
  for (size_t at = 0; at < body.size(); at += chunk) {
    std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    text += size + part + "\r\n";
  }
  return text + "0\r\n\r\n";
}

// Whether the computer's upload was stored: request 3 knows it.
bool Stored(const RunningServer& server, const std::string& pcid) {
  httplib::Client client = ClientFor(server);
  return PostForm(client, kDeviceListPath, DeviceListForm(pcid)) != kUnknownComputer;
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
  // Beside the lines of the packages packed at start.
  auto lines = server.Lines(4 + kPackedAtStart);
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find(": packed ") != std::string::npos; }),
              lines.end());
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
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

// One size limit whatever the framing: a declared length over it is refused
// before the body is read, a chunked body is cut off once it passes it, and
// neither is stored; a chunked body within it is served as usual.
TEST_F(DriverHttpServerTest, RefusesBodiesOverTheLimitWhateverTheirFraming) {
  constexpr size_t kLimit = 64 * 1024;
  RunningServer server(":memory:", [](ServerSettings& settings) { settings.maxBodyBytes = kLimit; });
  auto form = [](const std::string& pcid, size_t padding) {
    FormFields fields = UploadForm(pcid, XpDesktop().document);
    fields.emplace("Padding", std::string(padding, 'x'));
    return FormText(fields);
  };

  {
    SCOPED_TRACE("declared length over the limit");
    RawConnection client(server.port());
    std::string body = form("PC-DECLARED", 2 * kLimit);
    ASSERT_TRUE(client.Send(PostHead(kUploadPath, "Content-Length: " + std::to_string(body.size()) + "\r\n")));
    EXPECT_EQ(client.ReplyUntil("\r\n").rfind("HTTP/1.1 413", 0), 0u);
    client.Send(body);
    client.Reply();
    EXPECT_FALSE(Stored(server, "PC-DECLARED"));
  }
  {
    SCOPED_TRACE("chunked body over the limit");
    RawConnection client(server.port());
    client.Send(PostHead(kUploadPath, "Transfer-Encoding: chunked\r\n") +
                Chunked(form("PC-CHUNKED", 4 * kLimit), 8192));
    std::string reply = client.Reply();
    EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
    EXPECT_FALSE(Stored(server, "PC-CHUNKED"));
  }
  {
    SCOPED_TRACE("chunked body within the limit");
    RawConnection client(server.port());
    std::string body = form("PC-SMALL", 100);
    ASSERT_LT(body.size(), kLimit);
    client.Send(PostHead(kUploadPath, "Transfer-Encoding: chunked\r\nConnection: close\r\n") + Chunked(body, 1000));
    std::string reply = client.Reply();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("<ErrorCode>0</ErrorCode>"), std::string::npos);
    EXPECT_TRUE(Stored(server, "PC-SMALL"));
  }
}

// A body that stops short of its length, or whose length is given twice, is
// never processed: it is answered 400 and nothing is stored. A client done
// sending short of a whole request is answered 400, or closed unanswered when
// the HTTP library sees its end first, at once rather than at the deadline.
TEST_F(DriverHttpServerTest, NeverProcessesAnIncompleteOrAmbiguousBody) {
  RunningServer server;
  struct Case {
    const char* what;
    std::string pcid;
    std::function<std::string(const std::string& body)> request;
    bool halfClose;  // and may be closed unanswered
    const char* status;  // the answer expected
  } cases[] = {
      {"body shorter than its length", "PC-SHORT",
       [](const std::string& body) {
         return PostHead(kUploadPath, "Content-Length: " + std::to_string(body.size() + 50) + "\r\n") + body;
       },
       true, "HTTP/1.1 400"},
      {"headers cut short", "PC-HEADERS",
       [](const std::string&) { return std::string("POST /api/uploadDevice.php HTTP/1.1\r\nHost: 127.0.0.1\r\nCont"); },
       true, "HTTP/1.1 400"},
      {"two different lengths", "PC-TWO-LENGTHS",
       [](const std::string& body) {
         return PostHead(kUploadPath, "Content-Length: " + std::to_string(body.size()) +
                                          "\r\nContent-Length: " + std::to_string(body.size() + 7) + "\r\n") +
                body + "1234567";
       },
       false, "HTTP/1.1 400"},
      {"a length and chunks", "PC-BOTH",
       [](const std::string& body) {
         return PostHead(kUploadPath, "Content-Length: " + std::to_string(body.size()) +
                                          "\r\nTransfer-Encoding: chunked\r\n") +
                Chunked(body, 4096);
       },
       false, "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection client(server.port());
    ASSERT_TRUE(client.connected());
    client.Send(c.request(FormText(UploadForm(c.pcid, XpDesktop().document))));
    if (c.halfClose) client.HalfClose();
    auto started = Clock::now();
    std::string reply = client.Reply();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << "answered only at the deadline";
    if (!c.halfClose || !reply.empty()) {
      EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    }
    EXPECT_FALSE(Stored(server, c.pcid));
  }
}

// A client may close its sending side once its request is out; it still
// reads the answer, and nothing after it, until the connection closes.
TEST_F(DriverHttpServerTest, AnswersAClientThatHalfClosesAfterItsRequest) {
  RunningServer server;
  RawConnection client(server.port());
  std::string body = FormText(UploadForm("PC-HALF", XpDesktop().document));
  client.Send(PostHead(kUploadPath, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  client.HalfClose();
  auto started = Clock::now();
  std::string reply = client.Reply();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << "closed only at the deadline";
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << reply;
  EXPECT_EQ(reply.size() - reply.find("</ORLN>"), 7u) << reply;
  EXPECT_NE(reply.find("<ErrorCode>0</ErrorCode>"), std::string::npos) << reply;
  EXPECT_TRUE(Stored(server, "PC-HALF"));
}

// Slow clients on many addresses, each trickling a request a byte at a time,
// cost the others nothing: every request of a normal client is answered.
TEST_F(DriverHttpServerTest, ServesOthersWhileSlowClientsTrickle) {
  constexpr int kAddresses = 8;
  constexpr int kPerAddress = 8;
  RunningServer server(":memory:", [](ServerSettings& settings) { settings.connectionsPerAddress = kPerAddress; });
  std::vector<RawConnection> slow;
  for (int a = 0; a < kAddresses; ++a) {
    std::string from = "127.0.0." + std::to_string(10 + a);
    for (int i = 0; i < kPerAddress; ++i) slow.emplace_back(server.port(), from.c_str());
  }
  const std::string head = PostHead(kUploadPath, "Content-Length: 100000\r\n");
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (size_t at = 0; at < head.size() && !done; ++at) {
      for (RawConnection& connection : slow) connection.Send(head.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  httplib::Client client = ClientFor(server);
  client.set_read_timeout(3);
  int answered = 0;
  for (int i = 0; i < 10; ++i) answered += PostForm(client, kQueryDevicePath, QueryForm(XpDesktop().computerKey)) ==
                                           kUnknownDevice;
  done = true;
  trickle.join();
  EXPECT_EQ(answered, 10);
}

// An address holds a bounded number of connections; the next one is closed
// unanswered while other addresses are still served.
TEST_F(DriverHttpServerTest, LimitsConnectionsPerAddress) {
  constexpr int kLimit = 4;
  RunningServer server(":memory:", [](ServerSettings& settings) { settings.connectionsPerAddress = kLimit; });
  std::vector<RawConnection> held;
  for (int i = 0; i < kLimit; ++i) {
    held.emplace_back(server.port(), "127.0.0.20");
    held.back().Send("P");
  }
  ASSERT_FALSE(held.front().ClosedWithin(std::chrono::milliseconds(200)));
  RawConnection extra(server.port(), "127.0.0.20");
  extra.Send(PostHead(kQueryDevicePath, "Content-Length: 0\r\n"));
  EXPECT_EQ(extra.Reply(), "");

  RawConnection other(server.port(), "127.0.0.21");
  std::string body = FormText(QueryForm(XpDesktop().computerKey));
  other.Send(PostHead(kQueryDevicePath, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  EXPECT_EQ(other.ReplyUntil("</ORLN>").rfind("HTTP/1.1 200", 0), 0u);
}

// A request that does not arrive whole within the deadline is answered 408
// and its connection closed, however steadily its bytes come.
TEST_F(DriverHttpServerTest, ClosesARequestThatMissesItsDeadline) {
  RunningServer server(":memory:", [](ServerSettings& settings) {
    settings.requestDeadline = std::chrono::milliseconds(500);
  });
  RawConnection slow(server.port());
  const std::string head = PostHead(kUploadPath, "Content-Length: 100\r\n");
  auto started = Clock::now();
  bool closed = false;
  for (size_t at = 0; at < head.size() && !closed; ++at) {
    slow.Send(head.substr(at, 1));
    closed = slow.ClosedWithin(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(slow.Reply().rfind("HTTP/1.1 408", 0), 0u);
  EXPECT_TRUE(server.Logged("127.0.0.1 request not whole"));
}

}  // namespace
