/*
 * Tests CHttpRequest form requests against a LoopbackServer. Parameters and headers are added
 * first, then HTTPCreateRequest sends the request and reads the answer as kHttpResponseXml or
 * kHttpResponseText. The outcome is read from the return code, from ResponseDocument (the parsed
 * XML) and from ResponseText. A synchronous call returns the result directly and writes no report.
 * An asynchronous call returns kHttpOk at the start and reports the result as one finish record on
 * the ReportPipe.
 */
#include "http/http_request.h"

#include <gtest/gtest.h>

#include "tests/http/agent_fixture.h"

namespace {

using namespace http_testing;
using namespace std::chrono_literals;

class HttpRequestTest : public AgentTest {};

TEST_F(HttpRequestTest, SendsTheFormBodyWithTheHeaderList) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "<ORLN><ErrorCode>0</ErrorCode></ORLN>"); });
  CHttpRequest request;
  // Parameters go out sorted by name, so ComputerId comes before UserId, and the blank in "A1 B"
  // is sent as '+'.
  request.HTTPAddParam(u"UserId", u"0");
  request.HTTPAddParam(u"ComputerId", u"A1 B");
  request.HTTPAddHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  ASSERT_EQ(request.HTTPCreateRequest(3, u"POST", kHttpResponseXml, server.WideUrl("/api/getDeviceList.php"), 0),
            kHttpOk);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/getDeviceList.php");
  EXPECT_EQ(requests[0].body, "ComputerId=A1+B&UserId=0");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // find and rfind agreeing means Content-Type appears exactly once in the head, even though the
  // caller added it explicitly.
  EXPECT_EQ(requests[0].head.find("Content-Type:"), requests[0].head.rfind("Content-Type:")) << "sent once";
  ASSERT_TRUE(request.ResponseDocument());
  EXPECT_STREQ(request.ResponseDocument()->document_element().child_value("ErrorCode"), "0");
}

TEST_F(HttpRequestTest, ResultCodes) {
  std::string cut = Reply::Http(200, "<a>12345</a>").bytes;
  cut.resize(cut.size() - 1);  // Content-Length says one byte more than arrives
  struct Case {
    const char* name;
    std::string answer;  // raw answer; empty: the connection is closed without one
    int kind;
    const char* url;     // nullptr: the server's URL
    uint32_t result;
  } cases[] = {
      {"xml", Reply::Http(200, "<a>1</a>").bytes, kHttpResponseXml, nullptr, kHttpOk},
      {"text", Reply::Http(200, "plain").bytes, kHttpResponseText, nullptr, kHttpOk},
      {"404", Reply::Http(404, "<a>1</a>").bytes, kHttpResponseXml, nullptr, kHttpTransferFailed},
      {"not xml", Reply::Http(200, "not <xml").bytes, kHttpResponseXml, nullptr, kHttpNotXmlOrBadInput},
      {"empty body as xml", Reply::Http(200, "").bytes, kHttpResponseXml, nullptr, kHttpNotXmlOrBadInput},
      {"unknown kind", Reply::Http(200, "<a>1</a>").bytes, 2, nullptr, kHttpBusyOrFailed},
      {"short body", cut, kHttpResponseXml, nullptr, kHttpTransferFailed},
      {"no answer", "", kHttpResponseXml, nullptr, kHttpTransferFailed},
      {"garbage status line", "SPLAT\r\n\r\n", kHttpResponseXml, nullptr, kHttpTransferFailed},
      {"not an url", "", kHttpResponseXml, "not a url", kHttpTransferFailed},
      {"other scheme", "", kHttpResponseXml, "file:///etc/passwd", kHttpTransferFailed},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const RecordedRequest&) { return Reply{c.answer}; });
    CHttpRequest request;
    // The URL is widened one char at a time, which is only correct for ASCII text such as these
    // cases.
    auto url = c.url ? std::u16string(c.url, c.url + std::strlen(c.url)) : server.WideUrl("/q");
    // For "not a url" and the file scheme no request reaches the server; the call still ends with
    // kHttpTransferFailed.
    EXPECT_EQ(request.HTTPCreateRequest(8, u"POST", c.kind, url, 0), c.result) << c.name;
    if (c.result != kHttpOk) {
      // A fresh object that fails never gains a document.
      EXPECT_FALSE(request.ResponseDocument()) << c.name;
    }
  }
}

TEST_F(HttpRequestTest, AnswerAsTextAndDocumentKeptAcrossAFailedRequest) {
  // The three UTF-8 bytes decode to the single UTF-16 unit U+8BBE that ResponseText is expected to
  // hold.
  std::string answer = "<r>\xe8\xae\xbe</r>";  // UTF-8
  LoopbackServer server([&](const RecordedRequest& r) {
    return r.target == "/missing" ? Reply::Http(404, "gone") : Reply::Http(200, answer);
  });
  CHttpRequest request;
  ASSERT_EQ(request.HTTPCreateRequest(2, u"POST", kHttpResponseXml, server.WideUrl("/a"), 0), kHttpOk);
  // The pointer is kept so later checks can show that the same document object survives.
  auto document = request.ResponseDocument();
  ASSERT_TRUE(document);
  ASSERT_EQ(request.HTTPCreateRequest(2, u"POST", kHttpResponseText, server.WideUrl("/a"), 0), kHttpOk);
  EXPECT_EQ(request.ResponseText(), u"<r>\u8bbe</r>");
  // A text request leaves the document from the earlier XML request in place.
  EXPECT_EQ(request.ResponseDocument(), document);
  ASSERT_EQ(request.HTTPCreateRequest(2, u"POST", kHttpResponseXml, server.WideUrl("/missing"), 0),
            kHttpTransferFailed);
  // A failed request does not clear a document that already exists, unlike a fresh object that
  // fails.
  EXPECT_EQ(request.ResponseDocument(), document);
}

// A header that would smuggle a second header line in is refused before anything is sent.
TEST_F(HttpRequestTest, HeaderWithALineBreakIsRefused) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "<a/>"); });
  CHttpRequest request;
  request.HTTPAddHeader(u"X-Note", u"a\r\nX-Evil: 1");
  // A CR LF inside a header value is refused with kHttpTransferFailed, and the server records no
  // request at all.
  EXPECT_EQ(request.HTTPCreateRequest(2, u"POST", kHttpResponseXml, server.WideUrl("/a"), 0), kHttpTransferFailed);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpRequestTest, OnlyAsynchronousRequestsReportTheirFinish) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "<a/>"); });
  {
    ReportPipe pipe;
    CHttpRequest request;
    request.HTTPSetCallBack(pipe.writeFd(), 1);
    EXPECT_EQ(request.HTTPCreateRequest(3, u"POST", kHttpResponseXml, server.WideUrl("/a"), 0), kHttpOk);
    // In synchronous mode nothing is written to the report channel, even with a callback set.
    EXPECT_TRUE(pipe.Finish().empty());
  }
  ReportPipe pipe;
  CHttpRequest request;
  request.HTTPAddParam(u"k", u"v");
  request.HTTPSetCallBack(pipe.writeFd(), 1);
  ASSERT_EQ(request.HTTPCreateRequest(3, u"POST", kHttpResponseXml, server.WideUrl("/a"), 1), kHttpOk);
  request.HTTPStopRequest();
  auto messages = pipe.Finish();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(messages[0].IsFinish());
  _DRV_RESULT finish = messages[0].Finish();
  EXPECT_EQ(finish.requestId, 3);
  EXPECT_EQ(finish.kind, 0);
  EXPECT_EQ(finish.result, kHttpOk);
  // For a form request the finish record's kind is 0 and its text field is all NUL bytes, even
  // though parameters were sent.
  EXPECT_EQ(std::string(finish.text, sizeof finish.text), std::string(sizeof finish.text, '\0'));
}

TEST_F(HttpRequestTest, CancelInSynchronousModeChangesNothing) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "<a/>"); });
  CHttpRequest request;
  // Unlike the download, a cancel issued before a synchronous form request has no effect, and the
  // request still succeeds.
  request.HTTPCancelRequest();
  EXPECT_EQ(request.HTTPCreateRequest(3, u"POST", kHttpResponseXml, server.WideUrl("/a"), 0), kHttpOk);
}

// The owner cancels while the worker waits for a slow answer: the transfer
// stays valid for the worker, stops, and the request ends as cancelled.
TEST_F(HttpRequestTest, CancelWhileTheWorkerWaitsForTheAnswer) {
  LoopbackServer server([](const RecordedRequest&) {
    Reply r = Reply::Http(200, "<a/>");
    r.pause = 30s;
    return r;
  });
  ReportPipe pipe;
  CHttpRequest request;
  request.HTTPSetCallBack(pipe.writeFd(), 1);
  ASSERT_EQ(request.HTTPCreateRequest(3, u"POST", kHttpResponseXml, server.WideUrl("/slow"), 1), kHttpOk);
  // Waiting until the server holds the request makes the cancel land while the worker waits out
  // the 30-second pause.
  ASSERT_TRUE(server.WaitForRequests(1, 10s));
  request.HTTPCancelRequest();
  request.HTTPStopRequest();
  auto finishes = Finishes(pipe.Finish());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].result, kHttpCancelled);
  // A cancelled request keeps no document.
  EXPECT_FALSE(request.ResponseDocument());
}

// A large form (a long device list) goes out at once instead of announcing
// itself with "Expect: 100-continue" and waiting for the server's go-ahead.
TEST_F(HttpRequestTest, LargeFormIsSentWithoutExpectContinue) {
  LoopbackServer server([](const RecordedRequest&) { return Reply::Http(200, "<a/>"); });
  CHttpRequest request;
  request.HTTPAddHeader(u"Content-Type", u"application/x-www-form-urlencoded");
  // The value consists only of unreserved 'd' characters, so nothing is encoded, and the body is
  // 2097152 + 11 ("DeviceData=") = 2097163 bytes.
  request.HTTPAddParam(u"DeviceData", std::string(2 * 1024 * 1024, 'd'));
  ASSERT_EQ(request.HTTPCreateRequest(2, u"POST", kHttpResponseXml, server.WideUrl("/up"), 0), kHttpOk);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Header yields "" for an absent header, so this checks that no Expect header was sent.
  EXPECT_EQ(requests[0].Header("Expect"), "");
  EXPECT_EQ(requests[0].bodyBytes, 2u * 1024 * 1024 + std::string("DeviceData=").size());
  EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "POST /up HTTP/1.1");
}

// Answers are kept in memory only up to the documented limit: a body that
// keeps coming, or one announced as larger, ends the request with 101 and
// nothing of it is kept, in both modes. An answer of a few MB is fine.
TEST_F(HttpRequestTest, AnswerBeyondTheMemoryLimitIsRefused) {
  const uint64_t beyond = kHttpMaxAnswerBytes + 4 * 1024 * 1024;
  Reply unannounced;
  // This reply has no Content-Length, so its body, 4 MiB past the limit, ends only when the
  // connection closes.
  unannounced.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  unannounced.generatedBodyBytes = beyond;
  Reply announced;
  // The header announces 1099511627776 bytes, far past the limit, although only "<a/>" follows.
  announced.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\nConnection: close\r\n\r\n<a/>";
  struct Case {
    const char* name;
    Reply reply;
    int kind;
    int async;
    uint32_t result;
  } cases[] = {
      {"chunked, synchronous", Reply::Chunked(beyond), kHttpResponseText, 0, kHttpTransferFailed},
      {"chunked, asynchronous", Reply::Chunked(beyond), kHttpResponseXml, 1, kHttpTransferFailed},
      {"no length, asynchronous", unannounced, kHttpResponseText, 1, kHttpTransferFailed},
      {"announced length, synchronous", announced, kHttpResponseXml, 0, kHttpTransferFailed},
      {"8 MiB is kept", Reply::Chunked(8 * 1024 * 1024), kHttpResponseText, 0, kHttpOk},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const RecordedRequest&) { return c.reply; });
    ReportPipe pipe;
    CHttpRequest request;
    request.HTTPSetCallBack(pipe.writeFd(), 1);
    // The returned value is the final result in synchronous mode and only the start code in
    // asynchronous mode.
    unsigned long started = request.HTTPCreateRequest(3, u"POST", c.kind, server.WideUrl("/list"), c.async);
    // HTTPStopRequest is called in both modes; after a synchronous call it must change nothing.
    request.HTTPStopRequest();
    auto finishes = Finishes(pipe.Finish());
    if (c.async) {
      EXPECT_EQ(started, kHttpOk) << c.name;
      ASSERT_EQ(finishes.size(), 1u) << c.name;
      EXPECT_EQ(finishes[0].result, c.result) << c.name;
    } else {
      EXPECT_EQ(started, c.result) << c.name;
      // A synchronous call writes no finish record, even when it fails.
      EXPECT_TRUE(finishes.empty()) << c.name;
    }
    EXPECT_FALSE(request.ResponseDocument()) << c.name;
    // Only the 8 MiB case keeps text, all 8388608 bytes; every refused answer leaves ResponseText
    // empty.
    EXPECT_EQ(request.ResponseText().size(), c.result == kHttpOk ? 8u * 1024 * 1024 : 0u) << c.name;
  }
}

}  // namespace
