#include "http/http_base.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "http/http_download.h"
#include "http/http_request.h"
#include "http/http_upload_file.h"
#include "platform/text.h"
#include "tests/http/agent_fixture.h"

extern char** environ;

namespace {

using namespace http_testing;

class HttpBaseTest : public AgentTest {
 protected:
  // Sends a form request with the given parameters and returns the body the server received.
  std::string SentFormBody(const std::function<void(CHttpRequest&)>& addParams) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "<ok/>"); });
    CHttpRequest request;
    addParams(request);
    EXPECT_EQ(request.HTTPCreateRequest(3, u"POST", kHttpResponseXml, server.WideUrl("/list"), 0), kHttpOk);
    auto requests = server.Requests();
    return requests.size() == 1 ? requests[0].body : "<no request>";
  }
};

TEST_F(HttpBaseTest, ParameterValuesAreFormEncoded) {
  struct Case {
    std::u16string wide;
    const char* narrow;  // used instead of `wide` when set
    const char* stored;
  } cases[] = {
      {u"a b&c", nullptr, "a+b%26c"},
      {u"x=1/2", nullptr, "x%3D1%2F2"},
      {u"~", nullptr, "%7E"},
      {u"", nullptr, ""},
      {u"AZaz09-._", nullptr, "AZaz09-._"},
      {u"\u4e2d", nullptr, "%D6%D0"},  // through the machine's code page (936)
      {u"", "\xB0", "%B0"},
      {u"", "\xD6 x", "%D6+x"},        // narrow bytes are taken as they are
  };
  for (const auto& c : cases) {
    std::string body = SentFormBody([&](CHttpRequest& r) {
      if (c.narrow)
        r.HTTPAddParam(u"v", std::string_view(c.narrow));
      else
        r.HTTPAddParam(u"v", std::u16string_view(c.wide));
    });
    EXPECT_EQ(body, std::string("v=") + c.stored) << c.stored;
  }
}

TEST_F(HttpBaseTest, ListsWalkInCodeUnitOrderAndKeepTheFirstValue) {
  std::string body = SentFormBody([](CHttpRequest& r) {
    r.HTTPAddParam(u"b", u"3");
    r.HTTPAddParam(u"Date", u"first");
    r.HTTPAddParam(u"A", u"1");
    r.HTTPAddParam(u"a", u"2");
    r.HTTPAddParam(u"Date", u"second");
    r.HTTPAddParam(u"ab", u"4");
  });
  EXPECT_EQ(body, "A=1&Date=first&a=2&ab=4&b=3");
}

TEST_F(HttpBaseTest, ReportMessagesAreFramedWithTheGivenType) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, std::string(2048, 'z')); });
  ReportPipe pipe;
  CHttpDownload download;
  download.HTTPAddFileName(PathIn("d.zip"));
  download.HTTPSetCallBack(pipe.writeFd(), 7);
  ASSERT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/d.zip"), 0), kHttpOk);
  auto messages = pipe.Finish();
  EXPECT_EQ(pipe.leftoverBytes(), 0u);
  ASSERT_GE(messages.size(), 2u);
  for (size_t i = 0; i < messages.size(); ++i) {
    bool last = i + 1 == messages.size();
    // Finish: 4 + 4 + 272 = 280 bytes on the wire; progress: 284.
    EXPECT_EQ(messages[i].length, last ? 276u : 280u) << i;
    EXPECT_EQ(messages[i].record.size() + 8, last ? 280u : 284u) << i;
    EXPECT_EQ(messages[i].type, 7) << i;
  }
}

TEST_F(HttpBaseTest, ClearedReportHandleWritesNothing) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "abc"); });
  ReportPipe pipe;
  CHttpDownload download;
  download.HTTPAddFileName(PathIn("d.zip"));
  download.HTTPSetCallBack(pipe.writeFd(), 1);
  download.HTTPSetCallBack(kHttpNoReportHandle, 1);
  EXPECT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/d.zip"), 0), kHttpOk);
  EXPECT_TRUE(pipe.Finish().empty());
  EXPECT_EQ(pipe.leftoverBytes(), 0u);
}

// A report channel whose reader is gone fails the write; it must not end the process.
TEST_F(HttpBaseTest, ReportChannelWithoutReaderIsIgnored) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "abc"); });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  CHttpDownload download;
  download.HTTPAddFileName(PathIn("d.zip"));
  download.HTTPSetCallBack(fds[1], 1);
  EXPECT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/d.zip"), 0), kHttpOk);
  ::close(fds[1]);
  EXPECT_EQ(testing_support::ReadFile(root_.path() / "d.zip"), "abc");
}

// An archive name with blanks: every request class takes the URL and sends
// each blank as "%20".
TEST_F(HttpBaseTest, BlanksInTheUrlAreSentEncoded) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "<a/>"); });
  std::u16string source = MakeFile("up.zip", "abc");
  const std::string path = "/files/driver pack 1.zip?name=a b";
  struct Case {
    const char* name;
    std::function<unsigned long(const std::u16string& url)> run;
  } cases[] = {
      {"form request", [](const std::u16string& url) { return CHttpRequest().HTTPCreateRequest(3, u"POST", kHttpResponseXml, url, 0); }},
      {"download", [&](const std::u16string& url) {
         CHttpDownload download;
         download.HTTPAddFileName(PathIn("down.zip"));
         return download.HTTPCreateRequest(4, u"GET", 1, url, 0);
       }},
      {"upload", [&](const std::u16string& url) {
         CHttpUploadFile upload;
         upload.HTTPAddFileName(source);
         return upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, url, 0);
       }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].run(server.WideUrl(path)), kHttpOk) << cases[i].name;
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), i + 1) << cases[i].name;
    EXPECT_EQ(requests[i].target, "/files/driver%20pack%201.zip?name=a%20b") << cases[i].name;
  }
}

// The owner deletes an asynchronous object without HTTPStopRequest, once its
// worker has reported and while it still runs: the object waits for the
// worker instead of ending the process.
TEST_F(HttpBaseTest, DeletingAnObjectWithoutStoppingItWaitsForItsWorker) {
  std::u16string source = MakeFile("up.zip", "abc");
  struct Kind {
    const char* name;
    std::function<std::unique_ptr<CHttpBase>()> make;
  } kinds[] = {
      {"form request", [] { return std::make_unique<CHttpRequest>(); }},
      {"download", [&] {
         auto download = std::make_unique<CHttpDownload>();
         download->HTTPAddFileName(PathIn("down.zip"));
         return download;
       }},
      {"upload", [&] {
         auto upload = std::make_unique<CHttpUploadFile>();
         upload->HTTPAddFileName(source);
         return upload;
       }},
  };
  for (const auto& kind : kinds) {
    for (bool finished : {true, false}) {
      std::string name = std::string(kind.name) + (finished ? ", finished" : ", still running");
      LoopbackServer server([&](const RecordedRequest&) {
        Reply r = Reply::Http(200, "<a/>");
        if (!finished) r.pause = std::chrono::milliseconds(200);
        return r;
      });
      std::promise<void> reported;
      ReportPipe pipe([&](const ReportMessage& m) {
        if (m.IsFinish()) reported.set_value();
      });
      auto agent = kind.make();
      agent->HTTPSetCallBack(pipe.writeFd(), 1);
      ASSERT_EQ(agent->HTTPCreateRequest(3, u"POST", kHttpResponseText, server.WideUrl("/a"), 1), kHttpOk) << name;
      if (finished) {
        reported.get_future().wait();
      }
      agent.reset();
      auto finishes = Finishes(pipe.Finish());
      ASSERT_EQ(finishes.size(), 1u) << name;
      EXPECT_EQ(finishes[0].result, kHttpOk) << name;
    }
  }
}

// Async start, a second start while the finished worker is still recorded,
// then a stop that makes the object usable again.
void RunBusyScenario(const std::u16string& target) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "abc"); });
  ReportPipe pipe;
  CHttpDownload download;
  EXPECT_EQ(download.HTTPIsAsynMode(), 0);
  download.HTTPAddFileName(target);
  download.HTTPSetCallBack(pipe.writeFd(), 1);
  ASSERT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/a"), 1), kHttpOk);
  EXPECT_EQ(download.HTTPIsAsynMode(), 1);
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
  // Refused whether or not the worker has ended yet; the refused call stores nothing.
  EXPECT_EQ(download.HTTPCreateRequest(9, u"GET", 1, server.WideUrl("/b"), 0), kHttpBusyOrFailed);
  EXPECT_EQ(download.HTTPIsAsynMode(), 1);
  download.HTTPStopRequest();
  EXPECT_EQ(download.HTTPCreateRequest(5, u"GET", 1, server.WideUrl("/c"), 0), kHttpOk);
  EXPECT_EQ(download.HTTPIsAsynMode(), 0);
  auto finishes = Finishes(pipe.Finish());
  ASSERT_EQ(finishes.size(), 2u);
  EXPECT_EQ(finishes[0].requestId, 4);
  EXPECT_EQ(finishes[1].requestId, 5);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpBaseTest, BusyObjectRefusesANewRequestUntilStopped) { RunBusyScenario(PathIn("d.zip")); }

// The log is switched on when the library loads, so a logged scenario runs in
// a fresh copy of this test program started with a machine root whose debug
// switch is on. In the parent this runs the child and returns true with the
// log's bytes; in the child it returns false and the caller runs the scenario
// (on the machine root the parent made, VANTRO_ROOT).
bool RunLoggedInChild(const char* testName, std::string& log) {
  if (std::getenv("VANTRO_HTTP_LOG_CHILD")) return false;
  testing_support::TempMachineRoot root;
  root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient]\r\n\"debug\"=\"1\"\r\n");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 12) != "VANTRO_ROOT=") env.emplace_back(*e);
  env.push_back("VANTRO_ROOT=" + root.path().string());
  env.push_back("VANTRO_HTTP_LOG_CHILD=1");
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = std::string("--gtest_filter=HttpLogTest.") + testName;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child;
  EXPECT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  log = testing_support::ReadFile(root.path() / "Documents" / "vantroclient" / "log" / "Orvex.log");
  return true;
}

std::filesystem::path ChildRoot() { return std::getenv("VANTRO_ROOT"); }

TEST(HttpLogTest, BusyRefusalIsLoggedInOrvexLog) {
  std::string log;
  if (!RunLoggedInChild("BusyRefusalIsLoggedInOrvexLog", log)) {
    RunBusyScenario(platform::Utf8ToUtf16((ChildRoot() / "d.zip").string()));
    return;
  }
  std::string busy = platform::Utf16ToCodePage(u"请求线程依然在运行，不能进行新的请求", 936);
  EXPECT_NE(log.find("\t" + busy + "\r\n"), std::string::npos) << log;
}

// An upload of a file with a Chinese name whose answer is cut short: the log
// shows the path in the machine's code page (936) and names the answer, not
// the sending, as what failed.
TEST(HttpLogTest, UploadLogKeepsNonAsciiPathsAndNamesTheFailedStep) {
  const std::u16string path = u"/上传/驱动 备份.zip";
  std::string log;
  if (!RunLoggedInChild("UploadLogKeepsNonAsciiPathsAndNamesTheFailedStep", log)) {
    std::string cut = Reply::Http(200, "0123456789").bytes;
    cut.resize(cut.size() - 1);
    LoopbackServer server([&](const RecordedRequest&) { return Reply{cut}; });
    std::filesystem::path file = ChildRoot() / platform::Utf16ToUtf8(path).substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "abc";
    CHttpUploadFile upload;
    upload.HTTPAddFileName(platform::Utf8ToUtf16(file.string()));
    EXPECT_EQ(upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, server.WideUrl("/up"), 0), kHttpTransferFailed);
    return;
  }
  size_t body = log.find("request body = ");
  size_t post = log.find("post_body = ", body);
  ASSERT_NE(body, std::string::npos) << log;
  ASSERT_NE(post, std::string::npos) << log;
  std::string bodyLine = log.substr(body, post - body);
  EXPECT_NE(bodyLine.find(platform::Utf16ToCodePage(u"name=\"驱动 备份.zip\"", 936)), std::string::npos) << bodyLine;
  EXPECT_NE(bodyLine.find(platform::Utf16ToCodePage(path, 936) + "\"\r\n"), std::string::npos) << bodyLine;
  EXPECT_NE(log.find("read response error = 18 ("), std::string::npos) << log;
  EXPECT_EQ(log.find("WriteFile error"), std::string::npos) << log;
}

}  // namespace
