/*
 * Downloads one address into a file with libcurl. The caller's progress callback is wrapped in a
 * Transfer, so a false answer from it ends the transfer and is reported apart from failures. The
 * caller must delete a partial file after Failed or Stopped.
 */
#include "updater/url_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

#include "platform/text.h"

namespace halcor {

namespace {

struct Transfer {
  const DownloadProgress* progress = nullptr;
  bool stopped = false;
};

// libcurl passes the download total before the bytes done, and the upload figures last; here they
// are reordered into the callback's (done, total).
int OnProgress(void* data, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(data);
  if (transfer->progress && *transfer->progress &&
      !(*transfer->progress)(static_cast<uint64_t>(done), static_cast<uint64_t>(total))) {
    transfer->stopped = true;
    // A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK. The stopped
    // flag lets the caller tell this apart from a failure.
    return 1;  // aborts the transfer
  }
  return 0;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

DownloadResult DownloadUrlToFile(const std::u16string& url, const std::filesystem::path& target,
                                 const DownloadProgress& progress) {
  // The function-local static runs the global init once per process, and the first result is kept
  // for every later call.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) return DownloadResult::Failed;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return DownloadResult::Failed;
  // Mode "wb" truncates any existing file before the first byte arrives.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.c_str(), "wb"));
  if (!file) return DownloadResult::Failed;

  const std::string address = platform::Utf16ToUtf8(url);
  Transfer transfer{&progress};
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  // Only HTTP and HTTPS are allowed, both for the first request and for redirections, so other
  // schemes are refused.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // HTTP answers of 400 or above count as errors instead of being written as the body.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server is given up after a minute without a byte.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  // With no write function set, libcurl writes the body to this FILE with fwrite.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, file.get());
  // Progress callbacks are off by default in libcurl; turning them on lets the cancel check run
  // during the transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl_easy_perform(h);
  // A failed flush means the data did not all reach the file, so the download counts as failed
  // even when the transfer succeeded.
  bool flushed = std::fflush(file.get()) == 0;
  // Checked first, because an aborted transfer also returns an error code.
  if (transfer.stopped) return DownloadResult::Stopped;
  if (code != CURLE_OK || !flushed) return DownloadResult::Failed;
  return DownloadResult::Done;
}

}  // namespace halcor
