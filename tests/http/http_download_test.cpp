/*
 * Tests CHttpDownload against a LoopbackServer. Each test names a target with HTTPAddFileName, may
 * attach a ReportPipe through HTTPSetCallBack, then calls HTTPCreateRequest, either synchronously
 * (last argument 0) or asynchronously (1). It then checks the file on disk, the names left in the
 * folder, and the progress and finish records that pipe.Finish() collects. The one asynchronous
 * test calls HTTPStopRequest before collecting the records.
 */
#include "http/http_download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "tests/http/agent_fixture.h"

namespace {

using namespace http_testing;
using namespace std::chrono_literals;
using testing_support::ReadFile;

class HttpDownloadTest : public AgentTest {
 protected:
  // Files left in the test's download folder.
  std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    // Names come in directory_iterator order, which is unspecified, so callers only compare
    // against an empty or one-element list.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(HttpDownloadTest, WritesTheFileAndReportsProgressThenFinish) {
  // Filling with i * 7 truncated to a char puts NUL and every other byte value in the body, so the
  // test fails if the file is not written byte for byte; for example, i = 37 gives 259, stored as
  // 3.
  std::string content(2048, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  LoopbackServer server([&](const RecordedRequest&) { return Reply::Http(200, content, "application/zip"); });
  // The download does not create missing folders (see the "folder missing" case), so the test
  // makes the folder first.
  std::filesystem::create_directories(root_.path() / "dl");
  std::u16string target = PathIn("dl/abc.zip");
  ReportPipe pipe;
  CHttpDownload download;
  download.HTTPAddFileName(target);
  download.HTTPSetCallBack(pipe.writeFd(), 1);
  ASSERT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/files/abc.zip"), 0), kHttpOk);
  EXPECT_EQ(ReadFile(root_.path() / "dl/abc.zip"), content);
  // A single name here means no temporary file was left beside the target.
  EXPECT_EQ(FilesIn(root_.path() / "dl"), std::vector<std::string>{"abc.zip"});

  auto messages = pipe.Finish();
  ASSERT_GE(messages.size(), 2u);
  ASSERT_TRUE(messages.back().IsFinish());
  _DRV_RESULT finish = messages.back().Finish();
  EXPECT_EQ(finish.requestId, 4);
  EXPECT_EQ(finish.result, kHttpOk);
  // The finish record carries the target path converted to the ANSI code page.
  EXPECT_EQ(std::string(finish.text), platform::Utf16ToAnsi(target));
  // The record before the finish is the last progress step, with done equal to total, 2048 for
  // this body.
  ASSERT_TRUE(messages[messages.size() - 2].IsProgress());
  _DRV_PROGRESS last = messages[messages.size() - 2].Progress();
  EXPECT_EQ(last.kind, 1);
  EXPECT_EQ(last.total, 2048u);
  EXPECT_EQ(last.done, 2048u);
  EXPECT_EQ(std::string(last.text), platform::Utf16ToAnsi(target));
  EXPECT_EQ(Finishes(messages).size(), 1u);
}

// Every failure ends with 106, one finish report, and no file: neither a
// partial one nor what the target held before.
TEST_F(HttpDownloadTest, FailuresLeaveNoFile) {
  // The reply keeps its Content-Length of 10 but loses the last body byte, so only 9 of the
  // promised 10 bytes arrive.
  std::string cut = Reply::Http(200, "0123456789").bytes;
  cut.resize(cut.size() - 1);
  struct Case {
    const char* name;
    std::string answer;
    const char* target;
    bool existedBefore;
  } cases[] = {
      {"404", Reply::Http(404, "not here").bytes, "dl/a.zip", false},
      {"refused with an older file in place", Reply::Http(403, "no").bytes, "dl/a.zip", true},
      {"9 of 10 bytes", cut, "dl/a.zip", false},
      {"no answer", "", "dl/a.zip", false},
      {"folder missing", Reply::Http(200, "abc").bytes, "missing/a.zip", false},
  };
  for (const auto& c : cases) {
    // The folder is rebuilt for each case, so FilesIn sees only what this case left; "old" is
    // written first when a failure must also remove an earlier file.
    std::filesystem::remove_all(root_.path() / "dl");
    std::filesystem::create_directories(root_.path() / "dl");
    if (c.existedBefore) root_.WriteFile(c.target, "old");
    LoopbackServer server([&](const RecordedRequest&) { return Reply{c.answer}; });
    ReportPipe pipe;
    CHttpDownload download;
    download.HTTPAddFileName(PathIn(c.target));
    download.HTTPSetCallBack(pipe.writeFd(), 1);
    EXPECT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/a.zip"), 0), kHttpBusyOrFailed) << c.name;
    // In the "folder missing" case dl stays empty anyway, and missing/a.zip is never created.
    EXPECT_TRUE(FilesIn(root_.path() / "dl").empty()) << c.name;
    auto finishes = Finishes(pipe.Finish());
    ASSERT_EQ(finishes.size(), 1u) << c.name;
    EXPECT_EQ(finishes[0].result, kHttpBusyOrFailed) << c.name;
    EXPECT_EQ(std::string(finishes[0].text), platform::Utf16ToAnsi(PathIn(c.target))) << c.name;
  }
}

TEST_F(HttpDownloadTest, CancelBeforeStartAbortsAtTheFirstProgressStep) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "abc"); });
  ReportPipe pipe;
  CHttpDownload download;
  download.HTTPAddFileName(PathIn("a.zip"));
  download.HTTPSetCallBack(pipe.writeFd(), 1);
  // Cancelling before the start makes the request end as kHttpCancelled, with a finish record as
  // the only message and no progress record.
  download.HTTPCancelRequest();
  EXPECT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/a.zip"), 0), kHttpCancelled);
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "a.zip"));
  auto messages = pipe.Finish();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Finish().result, kHttpCancelled);
}

// The owner cancels from another thread while the worker is in the middle of
// the body: the download ends with 104 and leaves no file behind.
TEST_F(HttpDownloadTest, CancelDuringTheTransfer) {
  LoopbackServer server([](const RecordedRequest&) {
    Reply r = Reply::Http(200, std::string(200000, 'x'), "application/zip");
    // The server sends all but 100000 body bytes and then stalls for 30 seconds, so a progress
    // record with done > 0 arrives while the body is still unfinished.
    r.pauseAt = r.bytes.size() - 100000;
    r.pause = 30s;
    return r;
  });
  std::filesystem::create_directories(root_.path() / "dl");
  CHttpDownload download;
  ReportPipe pipe([&](const ReportMessage& m) {
    // The callback cancels on every progress record that reports received bytes, so repeated
    // cancels must be harmless.
    if (m.IsProgress() && m.Progress().done > 0) download.HTTPCancelRequest();
  });
  download.HTTPAddFileName(PathIn("dl/big.zip"));
  download.HTTPSetCallBack(pipe.writeFd(), 1);
  ASSERT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/big.zip"), 1), kHttpOk);
  download.HTTPStopRequest();
  auto finishes = Finishes(pipe.Finish());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].result, kHttpCancelled);
  EXPECT_TRUE(FilesIn(root_.path() / "dl").empty());
}

// A target whose name is at the file system's 255-byte limit still downloads:
// the temporary file beside it gets a name that fits, and nothing but the
// target is left.
TEST_F(HttpDownloadTest, TargetNameAtTheNameLengthLimit) {
  std::string chinese;
  // 83 characters of 3 bytes each give 249 bytes, plus ".zip" makes 253; the ASCII case is 251 + 4
  // = 255 bytes.
  for (int i = 0; i < 83; ++i) chinese += "\xe4\xb8\xad";  // U+4E2D, 3 bytes in UTF-8
  struct Case {
    const char* name;
    std::string fileName;
  } cases[] = {
      {"255 ASCII bytes", std::string(251, 'n') + ".zip"},
      {"253 bytes of UTF-8", chinese + ".zip"},
      {"short", "a.zip"},
  };
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "content", "application/zip"); });
  for (const auto& c : cases) {
    std::filesystem::remove_all(root_.path() / "dl");
    std::filesystem::create_directories(root_.path() / "dl");
    std::filesystem::path target = root_.path() / "dl" / c.fileName;
    CHttpDownload download;
    download.HTTPAddFileName(platform::Utf8ToUtf16(target.string()));
    EXPECT_EQ(download.HTTPCreateRequest(4, u"GET", 1, server.WideUrl("/a.zip"), 0), kHttpOk) << c.name;
    EXPECT_EQ(ReadFile(target), "content") << c.name;
    // Only the target may remain, so the temporary file must be renamed or removed at the limit
    // too.
    EXPECT_EQ(FilesIn(root_.path() / "dl"), std::vector<std::string>{c.fileName}) << c.name;
  }
}

}  // namespace
