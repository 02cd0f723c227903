#include "http/http_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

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

// File names longer than this don't fit the folder; 255 bytes on the usual
// Linux file systems.
size_t MaxNameBytes(int folderFd) {
  long limit = ::fpathconf(folderFd, _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// "<name>.partXXXXXX" with six random letters and digits, the name part cut
// (at a UTF-8 character boundary) so that the whole fits `maxBytes`: a target
// whose own name is near the limit still gets a temporary name.
std::string TempNameFor(const std::string& name, size_t maxBytes, uint32_t random) {
  static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix = ".part";
  for (int i = 0; i < 6; ++i, random /= 62) suffix += kSymbols[random % 62];
  size_t keep = std::min(name.size(), maxBytes > suffix.size() ? maxBytes - suffix.size() : 0);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + suffix;
}

// Creates a new temporary file in the folder; -1 when none can be made.
int CreateTempFile(int folderFd, const std::string& targetName, std::string& tempName) {
  static std::atomic<uint32_t> sequence{0};
  std::random_device device;
  size_t maxBytes = MaxNameBytes(folderFd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint32_t random = device() ^ (sequence.fetch_add(1, std::memory_order_relaxed) * 2654435761u);
    tempName = TempNameFor(targetName, maxBytes, random);
    int fd = ::openat(folderFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Downloads into a temporary file beside the target (the same folder, so the
// rename is atomic) and renames it over the target once complete, so the
// target never holds a partial file. The folder is opened once and the files
// are named relative to it, so only the names have to fit, not folder + name.
bool DownloadToFile(CHttpDownload* download, const std::atomic<int32_t>* cancel, const std::string& url,
                    const std::filesystem::path& target) {
  std::filesystem::path folderPath = target.parent_path();
  std::string name = target.filename().string();
  if (name.empty()) return false;
  UniqueFd folder(::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;
  std::string temp;
  UniqueFd fd(CreateTempFile(folder.get(), name, temp));
  if (fd.get() < 0) return false;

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
  if (ok && ::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) == 0) return true;
  ::unlinkat(folder.get(), temp.c_str(), 0);
  return false;
}

}  // namespace

CHttpDownload::CHttpDownload() = default;

// A worker that ended without HTTPStopRequest (or is still running) is
// waited for: its thread object can't outlive the object it works on.
CHttpDownload::~CHttpDownload() {
  if (worker_.joinable()) worker_.join();
}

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
