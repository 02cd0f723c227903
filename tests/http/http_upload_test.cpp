/*
 * Runs CHttpUploadFile end to end against a LoopbackServer on 127.0.0.1. Each test sets a file
 * path, optional form fields and a report channel, then calls HTTPCreateRequest. It then reads the
 * framed progress and finish reports back through a ReportPipe and checks them against what the
 * server recorded. When the last argument of HTTPCreateRequest is 1, the call returns at once, and
 * HTTPStopRequest must end the worker before results are read. When it is 0, the call returns the
 * same result the finish report carries.
 */
#include "http/http_upload_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/text.h"
#include "tests/http/agent_fixture.h"

namespace {

using namespace http_testing;
using namespace std::chrono_literals;

class HttpUploadTest : public AgentTest {};

// The first upload on a fresh thread uses the first boundary of the sequence.
constexpr char kFirstBoundary[] = "---------------------------0000002900004823";

TEST_F(HttpUploadTest, MultipartBodyIsExactlyTheDocumentedLayout) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "ok", "text/plain"); });
  // A Windows-style relative path: on this system the whole text is one file
  // name in the current folder, and its name part is what follows the last '\'.
  auto previous = std::filesystem::current_path();
  // The relative file name resolves inside root_, so the current folder stays switched until
  // HTTPStopRequest has ended the worker that opens the file.
  std::filesystem::current_path(root_.path());
  root_.WriteFile("C:\\uptemp\\abc.zip", "PK\x03");

  ReportPipe pipe;
  CHttpUploadFile upload;
  upload.HTTPAddFileName(u"C:\\uptemp\\abc.zip");
  upload.HTTPAddParam(u"UserId", u"0");
  upload.HTTPAddParam(u"DeviceId", u"x y");
  // The second argument becomes the type field of every report written to the channel; the
  // large-file test passes 3 and checks for it.
  upload.HTTPSetCallBack(pipe.writeFd(), 1);
  // Asynchronous: the request runs on a fresh worker thread.
  ASSERT_EQ(upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, server.WideUrl("/api/upload.api.php"), 1),
            kHttpOk);
  // Waits for the worker, so the request is recorded and the finish report is written before
  // anything below is checked.
  upload.HTTPStopRequest();
  std::filesystem::current_path(previous);

  const std::string b = kFirstBoundary;
  // Fields come out in name order, DeviceId before UserId, whatever order they were added in, and
  // the space in "x y" is sent as '+'. The file part is named after the text after the last '\',
  // while filename keeps the whole path.
  const std::string expected =
      "--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"DeviceId\"\r\n\r\n"
      "x+y\r\n" +
      "--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"UserId\"\r\n\r\n"
      "0\r\n" +
      "--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"abc.zip\"; filename=\"C:\\uptemp\\abc.zip\"\r\n"
      "Content-Type: application/x-zip-compressed\r\n"
      "\r\n"
      "PK\x03"
      "\r\n--" + b + "--\r\n";
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "POST /api/upload.api.php HTTP/1.1");
  EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=" + b);
  // A Content-Length equal to the whole multipart body, with no Transfer-Encoding or Expect, means
  // the body is sent with a fixed length and without waiting for 100 Continue.
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(r.Header("User-Agent"), "VANTROCLIENTHTTPULPADAGENT");
  EXPECT_EQ(r.Header("Transfer-Encoding"), "");
  EXPECT_EQ(r.Header("Expect"), "");
  // The server listens on an ephemeral port, not 80: the URL's own port is used.
  EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));

  // Keeps only the finish records, so the progress reports of this upload do not change the count.
  auto finishes = Finishes(pipe.Finish());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].result, kHttpOk);
  // The finish report echoes the path exactly as it was given, as narrow text.
  EXPECT_STREQ(finishes[0].text, "C:\\uptemp\\abc.zip");
  EXPECT_EQ(upload.ResponseText(), u"ok");
}

TEST_F(HttpUploadTest, StreamsThe4096ByteChunksWithOneProgressReportEach) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "done", "text/plain"); });
  // Byte values cycle through 0 to 252, zeros included, so the find below shows the file bytes
  // reached the server unchanged inside the multipart body.
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  std::u16string path = MakeFile("up/a.zip", content);
  ReportPipe pipe;
  CHttpUploadFile upload;
  upload.HTTPAddFileName(path);
  upload.HTTPSetCallBack(pipe.writeFd(), 1);
  // The synchronous mode returns only after the answer is read, so ResponseText is ready on the
  // next line.
  ASSERT_EQ(upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, server.WideUrl("/up"), 0), kHttpOk);
  EXPECT_EQ(upload.ResponseText(), u"done");

  auto messages = pipe.Finish();
  ASSERT_EQ(messages.size(), 4u);
  // The 10000 bytes go out as 4096, 4096 and 1808, so done climbs 4096, 8192, 10000: three
  // progress reports plus one finish make the 4 messages.
  const uint32_t done[] = {4096, 8192, 10000};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(messages[i].IsProgress()) << i;
    _DRV_PROGRESS p = messages[i].Progress();
    EXPECT_EQ(p.requestId, 5);
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.total, 10000u);
    EXPECT_EQ(p.done, done[i]);
    EXPECT_EQ(std::string(p.text), platform::Utf16ToAnsi(path));
  }
  ASSERT_TRUE(messages[3].IsFinish());
  EXPECT_EQ(messages[3].Finish().result, kHttpOk);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find(content), std::string::npos);
}

TEST_F(HttpUploadTest, AnswerChecks) {
  // Drops the last body byte, so Content-Length announces 10 bytes but only 9 arrive before the
  // server closes.
  std::string cut = Reply::Http(200, "0123456789", "text/plain").bytes;
  cut.resize(cut.size() - 1);
  struct Case {
    const char* name;
    Reply answer;
    int kind;
    uint32_t result;
  } cases[] = {
      {"10 of 10 bytes", Reply::Http(200, "0123456789", "text/plain"), kHttpResponseText, kHttpOk},
      {"9 of 10 bytes", Reply{cut}, kHttpResponseText, kHttpTransferFailed},
      {"404", Reply::Http(404, "<a/>"), kHttpResponseXml, kHttpTransferFailed},
      {"201 is not 200", Reply::Http(201, "<a/>"), kHttpResponseXml, kHttpTransferFailed},
      {"no answer", Reply{}, kHttpResponseText, kHttpTransferFailed},
      {"xml", Reply::Http(200, "<r>1</r>"), kHttpResponseXml, kHttpOk},
      {"not xml", Reply::Http(200, "<r>1"), kHttpResponseXml, kHttpBusyOrFailed},
      {"unknown kind", Reply::Http(200, "<r/>"), 7, kHttpBusyOrFailed},
      {"answer that keeps coming", Reply::Chunked(kHttpMaxAnswerBytes + 4 * 1024 * 1024), kHttpResponseText,
       kHttpTransferFailed},
      {"no Content-Length", Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc"}, kHttpResponseText, kHttpOk},
  };
  std::u16string path = MakeFile("a.zip", "abc");
  for (const auto& c : cases) {
    // Each case gets its own server, so the single recorded request and the answer belong to that
    // case alone.
    LoopbackServer server([&](const RecordedRequest&) { return c.answer; });
    ReportPipe pipe;
    CHttpUploadFile upload;
    upload.HTTPAddFileName(path);
    upload.HTTPSetCallBack(pipe.writeFd(), 1);
    // The expected value is both the return value and the finish result. A short body, any status
    // other than 200, no answer at all, and a chunked answer 4 MiB over kHttpMaxAnswerBytes count
    // as transfer failures. Malformed XML and an unknown answer kind give kHttpBusyOrFailed. An
    // answer without Content-Length is read until the close and accepted.
    EXPECT_EQ(upload.HTTPCreateRequest(5, u"POST", c.kind, server.WideUrl("/up"), 0), c.result) << c.name;
    auto finishes = Finishes(pipe.Finish());
    ASSERT_EQ(finishes.size(), 1u) << c.name;
    EXPECT_EQ(finishes[0].result, c.result) << c.name;
    if (c.kind == kHttpResponseXml) {
      // A parsed document exists exactly when the XML case ends with kHttpOk.
      EXPECT_EQ(upload.ResponseDocument() != nullptr, c.result == kHttpOk) << c.name;
    }
    if (c.result == kHttpTransferFailed) {
      EXPECT_TRUE(upload.ResponseBody().empty()) << c.name;
    }
  }
}

// Refused before anything reaches the server; still exactly one finish report.
TEST_F(HttpUploadTest, RefusedRequests) {
  std::u16string good = MakeFile("a.zip", "abc");
  std::u16string empty = MakeFile("empty.zip", "");
  // The folder exists but is not a regular file, so it fails at the file stage like a missing or
  // empty file.
  std::filesystem::create_directories(root_.path() / "folder");
  struct Case {
    const char* name;
    std::u16string path;
    std::u16string url;  // empty: the server's
    uint32_t result;
  } cases[] = {
      {"no file path", u"", u"", kHttpNotXmlOrBadInput},
      {"not an url", good, u"upload here", kHttpNotXmlOrBadInput},
      {"host too long", good, u"http://" + std::u16string(300, u'h') + u"/up", kHttpNotXmlOrBadInput},
      {"missing file", PathIn("nope.zip"), u"", kHttpTransferFailed},
      {"empty file", empty, u"", kHttpTransferFailed},
      {"a folder", PathIn("folder"), u"", kHttpTransferFailed},
  };
  for (const auto& c : cases) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "ok"); });
    ReportPipe pipe;
    CHttpUploadFile upload;
    upload.HTTPAddFileName(c.path);
    upload.HTTPSetCallBack(pipe.writeFd(), 1);
    std::u16string url = c.url.empty() ? server.WideUrl("/up") : c.url;
    EXPECT_EQ(upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, url, 0), c.result) << c.name;
    auto messages = pipe.Finish();
    // A single message means no progress report came before the refusal.
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0].Finish().result, c.result) << c.name;
    EXPECT_TRUE(server.Requests().empty()) << c.name;
  }
}

// A cancel that is already set stops the send after the first chunk.
TEST_F(HttpUploadTest, CancelWhileSendingEndsWith101) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "ok"); });
  std::u16string path = MakeFile("a.zip", std::string(100000, 'q'));
  ReportPipe pipe;
  CHttpUploadFile upload;
  upload.HTTPAddFileName(path);
  upload.HTTPSetCallBack(pipe.writeFd(), 1);
  // The cancel is set before the request starts and is not cleared by HTTPCreateRequest. One
  // 4096-byte chunk goes out, then the send stops short of the announced length, so the server
  // never records the request.
  upload.HTTPCancelRequest();
  EXPECT_EQ(upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, server.WideUrl("/up"), 0), kHttpTransferFailed);
  auto messages = pipe.Finish();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Progress().done, 4096u);
  EXPECT_EQ(messages[1].Finish().result, kHttpTransferFailed);
  EXPECT_TRUE(server.Requests().empty());
}

// The whole body is out and the worker waits for the answer when the owner cancels.
TEST_F(HttpUploadTest, CancelAfterTheBodyIsSentEndsWith104) {
  LoopbackServer server([](const RecordedRequest&) {
    Reply r = Reply::Http(200, "ok");
    // The long pause keeps the answer back so the cancel lands while the worker waits. PauseFor
    // ends early once the server is destroyed, so the test does not wait 30 seconds.
    r.pause = 30s;
    return r;
  });
  std::u16string path = MakeFile("a.zip", "abc");
  ReportPipe pipe;
  CHttpUploadFile upload;
  upload.HTTPAddFileName(path);
  upload.HTTPSetCallBack(pipe.writeFd(), 1);
  ASSERT_EQ(upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, server.WideUrl("/up"), 1), kHttpOk);
  // The server records a request only after its whole body has arrived, so the cancel below comes
  // after the body is sent.
  ASSERT_TRUE(server.WaitForRequests(1, 10s));
  upload.HTTPCancelRequest();
  upload.HTTPStopRequest();
  auto finishes = Finishes(pipe.Finish());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].result, kHttpCancelled);
}

// A file of many chunks: one progress report per 4096 bytes and one for the
// shorter last chunk, in order, then the finish, whatever sizes the file is
// read and sent in.
TEST_F(HttpUploadTest, EveryChunkOfALargeFileIsReportedInOrder) {
  // false keeps only byte counts, not the 3 MiB bodies.
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "ok", "text/plain"); }, false);
  const uint32_t size = 3 * 1024 * 1024 + 5;
  std::u16string path = MakeFile("big.zip", std::string(size, 'b'));
  ReportPipe pipe;
  CHttpUploadFile upload;
  upload.HTTPAddFileName(path);
  upload.HTTPSetCallBack(pipe.writeFd(), 3);
  ASSERT_EQ(upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, server.WideUrl("/up"), 0), kHttpOk);
  auto messages = pipe.Finish();
  // No bytes of a partial message are left in the pipe, so every write held whole messages.
  EXPECT_EQ(pipe.leftoverBytes(), 0u);
  // 3145733 bytes are 768 full chunks plus a 5-byte chunk, so 769 progress reports and one finish
  // are expected.
  const size_t chunks = (size + 4095) / 4096;
  ASSERT_EQ(messages.size(), chunks + 1);
  for (size_t i = 0; i < chunks; ++i) {
    ASSERT_TRUE(messages[i].IsProgress()) << i;
    EXPECT_EQ(messages[i].type, 3) << i;
    _DRV_PROGRESS p = messages[i].Progress();
    ASSERT_EQ(p.done, std::min<uint32_t>(static_cast<uint32_t>((i + 1) * 4096), size)) << i;
    EXPECT_EQ(p.total, size) << i;
    EXPECT_EQ(p.requestId, 5) << i;
    EXPECT_EQ(std::string(p.text), platform::Utf16ToAnsi(path)) << i;
  }
  ASSERT_TRUE(messages.back().IsFinish());
  EXPECT_EQ(messages.back().Finish().result, kHttpOk);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The multipart framing around the file makes the body longer than the file itself.
  EXPECT_GT(requests[0].bodyBytes, uint64_t{size});
}

// Uploads on several threads report into one channel: their messages never
// mix (each write holds whole messages) and each upload's reports stay in order.
TEST_F(HttpUploadTest, ReportsOfUploadsSharingAChannelNeverMix) {
  // The three uploads write to the same fd and run at once. Each sends 1048676 bytes, as 256 full
  // chunks plus one of 100 bytes.
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "ok", "text/plain"); }, false);
  const uint32_t size = 1024 * 1024 + 100;
  std::u16string path = MakeFile("shared.zip", std::string(size, 's'));
  ReportPipe pipe;
  constexpr int kUploads = 3;
  std::vector<std::unique_ptr<CHttpUploadFile>> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.push_back(std::make_unique<CHttpUploadFile>());
    uploads[i]->HTTPAddFileName(path);
    uploads[i]->HTTPSetCallBack(pipe.writeFd(), 1);
  }
  for (int i = 0; i < kUploads; ++i)
    ASSERT_EQ(uploads[i]->HTTPCreateRequest(10 + i, u"POST", kHttpResponseText, server.WideUrl("/up"), 1), kHttpOk);
  // All workers must end before Finish closes the write end and the reader stops.
  for (auto& upload : uploads) upload->HTTPStopRequest();
  auto messages = pipe.Finish();
  EXPECT_EQ(pipe.leftoverBytes(), 0u);
  uint32_t lastDone[kUploads] = {};
  bool finished[kUploads] = {};
  for (const auto& m : messages) {
    ASSERT_TRUE(m.IsProgress() || m.IsFinish());
    int id = m.IsProgress() ? m.Progress().requestId : m.Finish().requestId;
    ASSERT_TRUE(id >= 10 && id < 10 + kUploads) << id;
    int i = id - 10;
    ASSERT_FALSE(finished[i]) << "report after the finish of " << id;
    if (m.IsFinish()) {
      finished[i] = true;
      EXPECT_EQ(m.Finish().result, kHttpOk);
      EXPECT_EQ(lastDone[i], size);
    } else {
      // Each report of an upload moves done on by exactly one chunk, capped at the file size, and
      // the finish comes only after done reaches the size.
      EXPECT_EQ(m.Progress().done, std::min(lastDone[i] + 4096, size)) << id;
      lastDone[i] = m.Progress().done;
    }
  }
  for (bool f : finished) EXPECT_TRUE(f);
}

}  // namespace
