// libcurl plumbing shared by the three request classes: owners for easy
// handles and header lists, URL splitting, and the options every transfer uses.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A new easy handle with the options every agent transfer shares (http and
// https only, HTTP/1.1, no signals, the stall limits); null when libcurl can't
// make one.
CurlEasy NewAgentTransfer();

// An answer body collected in memory, up to kHttpMaxAnswerBytes. `AttachTo`
// makes it the transfer's body receiver and refuses an answer whose
// Content-Length is already too large; a body that grows past the limit stops
// the transfer with a write error.
struct AnswerBuffer {
  std::string bytes;
  bool overflowed = false;

  void AttachTo(CURL* handle);
  // Whether the transfer that ended with `code` stopped at the limit.
  bool TooLarge(CURLcode code) const { return overflowed || code == CURLE_FILESIZE_EXCEEDED; }

 private:
  static size_t Append(char* data, size_t size, size_t count, void* buffer);
};

// Appends one header line; false when libcurl can't take it.
bool AppendHeader(CurlHeaderList& list, const std::string& line);

// An absolute http or https URL split into what a request needs.
struct UrlParts {
  std::string scheme;
  std::string host;
  unsigned port = 0;          // the URL's own port, else the scheme's default
  std::string pathAndQuery;   // "/path?query", what the request line carries
  std::string url;            // rebuilt without user, password or fragment
};

// Nothing when the text is not an absolute http or https URL with a host.
// Blanks in the path or query are taken and sent as "%20".
std::optional<UrlParts> SplitUrl(std::u16string_view url);

}  // namespace orvex
