#include "http/curl_transfer.h"

#include <cstdlib>
#include <mutex>

#include "http/http_base.h"
#include "platform/text.h"

namespace orvex {

namespace {

// How long a connection attempt may take, and how long a transfer may stall
// (no byte moved either way) before it fails, as the platform's own internet
// services give up on a dead peer instead of waiting for ever.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallTimeoutSeconds = 60;

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// Archive names on the server may contain blanks, which a URL can't carry as
// they are: each becomes "%20" (in the query too, where "+" would be read as a
// blank only by form parsers). A blank in the scheme or the host still makes
// the URL unusable.
std::string EncodeBlanks(std::string url) {
  for (size_t at = url.find(' '); at != std::string::npos; at = url.find(' ', at + 3)) url.replace(at, 1, "%20");
  return url;
}

}  // namespace

CurlEasy NewAgentTransfer() {
  GlobalInitOnce();
  CurlEasy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
  // HTTP/1.1 whatever the scheme: libcurl would offer HTTP/2 to an https
  // server, and the requests on the wire must be the same either way.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  return easy;
}

size_t AnswerBuffer::Append(char* data, size_t size, size_t count, void* opaque) {
  auto* buffer = static_cast<AnswerBuffer*>(opaque);
  size_t n = size * count;
  if (buffer->bytes.size() + n > kHttpMaxAnswerBytes) {
    buffer->overflowed = true;
    return 0;  // anything short of n ends the transfer with a write error
  }
  buffer->bytes.append(data, n);
  return n;
}

void AnswerBuffer::AttachTo(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AnswerBuffer::Append);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxAnswerBytes));
}

bool AppendHeader(CurlHeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

std::optional<UrlParts> SplitUrl(std::u16string_view text) {
  std::string utf8 = EncodeBlanks(platform::Utf16ToUtf8(text));
  if (utf8.empty() || utf8.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, utf8.c_str(), 0) != CURLUE_OK) return std::nullopt;

  UrlParts parts;
  auto scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  auto host = UrlPart(url.get(), CURLUPART_HOST);
  auto port = UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = UrlPart(url.get(), CURLUPART_PATH);
  if (!scheme || !host || host->empty() || !port || !path) return std::nullopt;
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  parts.scheme = *scheme;
  parts.host = *host;
  parts.port = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
  parts.pathAndQuery = *path;
  if (auto query = UrlPart(url.get(), CURLUPART_QUERY)) parts.pathAndQuery += "?" + *query;

  // Credentials and the fragment never go on the wire.
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto rebuilt = UrlPart(url.get(), CURLUPART_URL);
  if (!rebuilt) return std::nullopt;
  parts.url = *rebuilt;
  return parts;
}

}  // namespace orvex
