#include "http/http_upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "http/curl_transfer.h"
#include "http/multipart_body.h"
#include "http/orvex_log.h"
#include "http/progress_batch.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace {

constexpr char kUserAgent[] = "VANTROCLIENTHTTPULPADAGENT";
constexpr size_t kChunkBytes = 4096;
// libcurl's body buffer: the file is read straight into it, and sent from
// it, in pieces this large (libcurl's default is 64 KiB), so a gigabyte
// costs a thousand file reads and socket writes instead of a quarter million.
constexpr long kUploadBufferBytes = 1024 * 1024;
// Host names and paths longer than this are refused like an URL that can't be split.
constexpr size_t kMaxUrlPartChars = 259;
// Sizes are 32-bit: a file of 4 GiB or more can't be declared or reported.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFEull;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Opens the file to send; nothing (and a log line) when it is missing, not a
// regular file, empty or too large.
std::optional<uint32_t> OpenSendFile(const std::u16string& path, UniqueFd& file) {
  auto& log = orvex::AgentLog();
  int fd = ::open(platform::PathFromUtf16(path).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info{};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    log.Write(u"CreateFile(%s) failure", path);
    return std::nullopt;
  }
  if (info.st_size <= 0 || static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
    ::close(fd);
    log.Write(u"file(%s) length invalid", path);
    return std::nullopt;
  }
  file.Reset(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return static_cast<uint32_t>(info.st_size);
}

}  // namespace

// What the body reader hands to libcurl, in order: the request body text, the
// file, the post body text. The file is read straight into libcurl's buffer,
// as much as it takes at a time, and reported per 4096-byte chunk: one
// progress report for each chunk complete (and one for a shorter last
// chunk), in order, written in batches at the end of each call.
struct CHttpUploadFile::SendState {
  SendState(CHttpUploadFile* owner, int fd, uint32_t fileSize, const _DRV_PROGRESS& progress)
      : owner(owner), fd(fd), fileSize(fileSize), reports(owner->reportFd_, owner->reportType_, progress) {}

  CHttpUploadFile* owner;
  int fd;
  uint32_t fileSize;
  std::string requestBody;
  std::string postBody;
  orvex::ProgressBatch reports;

  size_t requestOffset = 0;
  uint32_t fileRead = 0;   // handed to libcurl
  uint32_t reported = 0;   // covered by progress reports
  size_t postOffset = 0;

  bool readFailed = false;
  bool cancelledWhileSending = false;
  bool bodyComplete = false;
};

CHttpUploadFile::CHttpUploadFile() = default;

// A worker that ended without HTTPStopRequest (or is still running) is
// waited for: its thread object can't outlive the object it works on.
CHttpUploadFile::~CHttpUploadFile() {
  if (worker_.joinable()) worker_.join();
}

unsigned long CHttpUploadFile::HTTPCreateRequest(int requestId, std::u16string_view method, int responseKind,
                                                 std::u16string_view url, int async) {
  return StartRequest(worker_, requestId, method, responseKind, url, async, [this] { return HTTPRequest(); });
}

void CHttpUploadFile::HTTPStopRequest() { StopRequest(worker_); }

void CHttpUploadFile::HTTPCancelRequest() { cancel_ = 1; }

uint32_t CHttpUploadFile::HTTPRequest() {
  auto& log = orvex::AgentLog();
  responseBody_.clear();
  responseDocument_.reset();

  uint32_t result = kHttpNotXmlOrBadInput;
  if (!filePath_.empty()) {
    auto url = orvex::SplitUrl(url_);
    if (!url || url->host.size() > kMaxUrlPartChars || url->pathAndQuery.size() > kMaxUrlPartChars) {
      log.Write(u"Request URL(%s) 非法", url_);
    } else {
      result = kHttpTransferFailed;
      orvex::CurlEasy request = orvex::NewAgentTransfer();
      if (!request) {
        log.Write(u"InternetOpen error = %d", platform::GetLastError());
      } else {
        orvex::AnswerBuffer answer;
        SendOutcome outcome = HTTPSendData(request.get(), *url, answer);
        if (outcome == SendOutcome::Ended && ReadResponse(request.get(), answer.bytes))
          result = HTTPRequestResult();
        else if (outcome == SendOutcome::CancelledAfterBody)
          result = kHttpCancelled;
      }
    }
  }
  ClearLists();
  ReportFinish(result, true);
  return result;
}

CHttpUploadFile::SendOutcome CHttpUploadFile::HTTPSendData(CURL* request, const orvex::UrlParts& url,
                                                           orvex::AnswerBuffer& answer) {
  auto& log = orvex::AgentLog();
  UniqueFd file;
  std::optional<uint32_t> size = OpenSendFile(filePath_, file);
  if (!size) return SendOutcome::Failed;

  std::string boundary = orvex::NextMultipartBoundary();
  log.Write(u"doundary = %s", boundary);
  std::string typeHeader = orvex::MultipartHeaderLine(boundary);
  log.Write(u"type_header = %s", typeHeader);

  _DRV_PROGRESS progress = NewProgressRecord();
  progress.total = *size;
  SendState state(this, file.get(), *size, progress);
  state.requestBody = orvex::MultipartRequestBody(boundary, params_, filePath_, [](std::u16string_view name, std::u16string_view value) {
    orvex::AgentLog().Write(u"type= %s,value = %s", name, value);
  });
  log.Write(u"request body = %s", platform::Utf8ToUtf16(state.requestBody));
  state.postBody = orvex::MultipartPostBody(boundary);
  log.Write(u"post_body = %s", state.postBody);
  if (state.requestBody.empty()) return SendOutcome::Failed;

  // The content type is the one header line of our own; libcurl's "Expect"
  // and "Accept" defaults are left out so the request is what the server expects.
  orvex::CurlHeaderList headers;
  typeHeader.resize(typeHeader.size() - 2);  // libcurl ends each line itself
  if (!orvex::AppendHeader(headers, typeHeader) || !orvex::AppendHeader(headers, "Expect:") ||
      !orvex::AppendHeader(headers, "Accept:"))
    return SendOutcome::Failed;

  std::string method = platform::Utf16ToUtf8(method_);
  // The URL's own port (the scheme's default when it names none).
  std::string target = url.scheme + "://" + url.host + ":" + std::to_string(url.port) + url.pathAndQuery;
  curl_off_t total = static_cast<curl_off_t>(state.requestBody.size()) + *size + state.postBody.size();

  curl_easy_setopt(request, CURLOPT_URL, target.c_str());
  curl_easy_setopt(request, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(request, CURLOPT_POST, 1L);
  if (method != "POST") curl_easy_setopt(request, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(request, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(request, CURLOPT_POSTFIELDSIZE_LARGE, total);
  curl_easy_setopt(request, CURLOPT_READFUNCTION, &CHttpUploadFile::ReadBody);
  curl_easy_setopt(request, CURLOPT_READDATA, &state);
  curl_easy_setopt(request, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
  answer.AttachTo(request);
  curl_easy_setopt(request, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(request, CURLOPT_XFERINFOFUNCTION, &CHttpUploadFile::OnTransferProgress);
  curl_easy_setopt(request, CURLOPT_XFERINFODATA, &state);

  CURLcode code = curl_easy_perform(request);
  if (code == CURLE_OK) {
    log.Write(u"%s send finished", filePath_);
    log.Write(u"will end request");
    log.Write(u"end request reutrn %d", 1);
    return SendOutcome::Ended;
  }
  if (cancel_ && state.bodyComplete && !state.cancelledWhileSending) return SendOutcome::CancelledAfterBody;
  if (cancel_) {
    if (!state.cancelledWhileSending) log.Write(u"user abort send data");
  } else if (!state.readFailed) {
    // Name the step that failed: starting the request, sending the body, or
    // (once the whole body is out) reading the answer.
    curl_off_t sent = 0;
    curl_easy_getinfo(request, CURLINFO_SIZE_UPLOAD_T, &sent);
    const char* why = curl_easy_strerror(code);
    if (sent == 0)
      log.Write(u"HttpSendRequestEx error = %d (%s)", static_cast<int>(code), why);
    else if (sent < total)
      log.Write(u"WriteFile error,code = %d (%s)", static_cast<int>(code), why);
    else if (answer.TooLarge(code))
      log.Write(u"answer larger than %u bytes, not kept", kHttpMaxAnswerBytes);
    else
      log.Write(u"read response error = %d (%s)", static_cast<int>(code), why);
  }
  return SendOutcome::Failed;
}

size_t CHttpUploadFile::ReadBody(char* buffer, size_t size, size_t count, void* opaque) {
  auto* s = static_cast<SendState*>(opaque);
  if (s->readFailed || s->cancelledWhileSending) return CURL_READFUNC_ABORT;
  size_t capacity = size * count, out = 0;
  auto copy = [&](const std::string& text, size_t& offset) {
    size_t n = std::min(text.size() - offset, capacity - out);
    std::memcpy(buffer + out, text.data() + offset, n);
    out += n;
    offset += n;
  };

  copy(s->requestBody, s->requestOffset);
  while (out < capacity && s->requestOffset == s->requestBody.size() && s->fileRead < s->fileSize) {
    size_t want = std::min<size_t>(capacity - out, s->fileSize - s->fileRead);
    ssize_t n;
    do {
      n = ::read(s->fd, buffer + out, want);
    } while (n < 0 && errno == EINTR);
    // A file that shrank since its size was taken can't fill the declared
    // length: stop rather than send a body of the wrong size.
    if (n <= 0) {
      orvex::AgentLog().Write(u"ReadFile error");
      s->readFailed = true;
      s->reports.Flush();
      return CURL_READFUNC_ABORT;
    }
    out += static_cast<size_t>(n);
    s->fileRead += static_cast<uint32_t>(n);
    // Each complete chunk is reported, then a cancel is honoured: nothing
    // after that chunk goes out.
    while (s->fileRead - s->reported >= kChunkBytes || (s->fileRead == s->fileSize && s->reported < s->fileSize)) {
      s->reported += std::min<uint32_t>(kChunkBytes, s->fileRead - s->reported);
      s->reports.Add(s->reported);
      if (s->owner->cancel_) {
        orvex::AgentLog().Write(u"user abort send data");
        s->cancelledWhileSending = true;
        s->reports.Flush();
        out -= s->fileRead - s->reported;
        return out > 0 ? out : CURL_READFUNC_ABORT;
      }
    }
  }
  if (s->fileRead == s->fileSize) copy(s->postBody, s->postOffset);
  s->bodyComplete = s->postOffset == s->postBody.size() && s->fileRead == s->fileSize;
  s->reports.Flush();
  return out;
}

int CHttpUploadFile::OnTransferProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The body reader notices a cancel after each chunk; this stops a transfer
  // that waits on the peer (a send that can't go on, or the answer) once the
  // first chunk is out, so a cancel set before the start still sends one chunk.
  auto* s = static_cast<SendState*>(opaque);
  if (!s->owner->cancel_.load(std::memory_order_relaxed)) return 0;
  return s->reported > 0 || s->bodyComplete ? 1 : 0;
}

bool CHttpUploadFile::ReadResponse(CURL* request, const std::string& answer) {
  long status = 0;
  if (curl_easy_getinfo(request, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
    orvex::AgentLog().Write(u"answer status %d", static_cast<int>(status));
    return false;
  }
  curl_off_t expected = -1;
  curl_easy_getinfo(request, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
  if (expected >= 0 && static_cast<uint64_t>(expected) != answer.size()) {
    orvex::AgentLog().Write(u"answer of %u bytes, Content-Length %u", answer.size(), static_cast<uint64_t>(expected));
    return false;
  }
  responseBody_ = platform::Utf8ToUtf16(answer);
  return true;
}

uint32_t CHttpUploadFile::HTTPRequestResult() {
  if (cancel_) return kHttpCancelled;
  if (responseKind_ == kHttpResponseText) {
    responseText_ = responseBody_;
    return kHttpOk;
  }
  if (responseKind_ == kHttpResponseXml) {
    auto document = std::make_shared<pugi::xml_document>();
    std::string utf8 = platform::Utf16ToUtf8(responseBody_);
    pugi::xml_parse_result parsed = document->load_buffer(utf8.data(), utf8.size(), pugi::parse_default,
                                                          pugi::encoding_utf8);
    if (!parsed || !document->document_element()) return kHttpBusyOrFailed;
    responseDocument_ = std::move(document);
    return kHttpOk;
  }
  return kHttpBusyOrFailed;
}
