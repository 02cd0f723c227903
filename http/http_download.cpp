#include "http/http_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "http/curl_transfer.h"
#include "platform/folders.h"

namespace {

// Large reads keep the number of progress reports and file writes per
// gigabyte moderate.
constexpr long kReceiveBufferBytes = 128 * 1024;

// Receives the transfer's data and progress on the performing thread. Lives on
// that thread's stack for one download; owns nothing.
class CHttpDownloadCallback {
 public:
  CHttpDownloadCallback(CHttpDownload* download, const std::atomic<int32_t>* cancel, int fd)
      : download_(download), cancel_(cancel), fd_(fd) {}

  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<CHttpDownloadCallback*>(self);
    size_t total = size * count, done = 0;
    while (done < total) {
      ssize_t n = ::write(me->fd_, data + done, total - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // libcurl ends the transfer with a write error
      done += static_cast<size_t>(n);
    }
    return total;
  }

  // Aborts once the cancel flag is set; otherwise reports every change of
  // the amount received or of the expected total.
  static int OnProgress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* me = static_cast<CHttpDownloadCallback*>(self);
    if (me->cancel_->load(std::memory_order_relaxed) == 1) return 1;
    if (me->reported_ && total == me->lastTotal_ && now == me->lastNow_) return 0;
    me->reported_ = true;
    me->lastTotal_ = total;
    me->lastNow_ = now;
    me->download_->OnProgress(static_cast<uint32_t>(now), static_cast<uint32_t>(total), 0, nullptr);
    return 0;
  }

 private:
  CHttpDownload* download_;
  const std::atomic<int32_t>* cancel_;
  int fd_;
  bool reported_ = false;
  curl_off_t lastTotal_ = 0;
  curl_off_t lastNow_ = 0;
};

// A file descriptor closed when the scope ends.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// Downloads into a temporary file beside the target and renames it over the
// target once complete, so the target never holds a partial file.
bool DownloadToFile(CHttpDownload* download, const std::atomic<int32_t>* cancel, const std::string& url,
                    const std::filesystem::path& target) {
  std::string temp = target.string() + ".partXXXXXX";
  UniqueFd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return false;
  ::fchmod(fd.get(), 0644);

  bool ok = false;
  if (orvex::CurlEasy easy = orvex::NewAgentTransfer()) {
    CHttpDownloadCallback callback(download, cancel, fd.get());
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CHttpDownloadCallback::OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &callback);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CHttpDownloadCallback::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &callback);
    ok = curl_easy_perform(h) == CURLE_OK;
  }
  ok = fd.Close() && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace

CHttpDownload::CHttpDownload() = default;

CHttpDownload::~CHttpDownload() = default;

unsigned long CHttpDownload::HTTPCreateRequest(int requestId, std::u16string_view method, int responseKind,
                                               std::u16string_view url, int async) {
  return StartRequest(worker_, requestId, method, responseKind, url, async, [this] { return HTTPRequest(); });
}

void CHttpDownload::HTTPStopRequest() { StopRequest(worker_); }

void CHttpDownload::HTTPCancelRequest() { cancel_ = 1; }

void CHttpDownload::OnProgress(uint32_t progress, uint32_t progressMax, uint32_t, const char16_t*) {
  progress_.total = progressMax;
  progress_.done = progress;
  AsyncMsgReport(&progress_, sizeof progress_);
}

uint32_t CHttpDownload::HTTPRequest() {
  uint32_t result = kHttpBusyOrFailed;
  progress_ = NewProgressRecord();
  // No response cache sits between the agent and the server, so there is no
  // earlier copy of the URL to discard first.
  std::filesystem::path target = platform::PathFromUtf16(filePath_);
  auto parts = orvex::SplitUrl(url_);
  if (parts && !filePath_.empty() && DownloadToFile(this, &cancel_, parts->url, target)) result = kHttpOk;
  if (cancel_) result = kHttpCancelled;
  // Whatever the target held is gone after a failure, so the caller never
  // mistakes an older or partial file for this download. (unlink leaves a
  // folder of that name alone.)
  if (result != kHttpOk && !filePath_.empty()) ::unlink(target.c_str());
  ReportFinish(result, true);
  return result;
}
