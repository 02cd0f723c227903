// One blocking form request over libcurl: open, set headers, send, then the
// status and the body. It lives for one request and is shared between the
// agent and its worker, so a cancel may drop the agent's reference while the
// worker still sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/curl_transfer.h"

namespace orvex {

class XmlHttpTransfer {
 public:
  // `cancel` is read during the transfer; a set flag stops it.
  explicit XmlHttpTransfer(const std::atomic<int32_t>* cancel);

  bool Created() const { return easy_ != nullptr; }
  // False when the URL is not an absolute http or https URL.
  bool Open(std::u16string_view method, std::u16string_view url);
  // False for a name that is not a header token or a value with a line break.
  bool SetRequestHeader(std::u16string_view name, std::u16string_view value);
  // Performs the request; the libcurl result.
  CURLcode Send(std::string body);

  long Status() const { return status_; }
  const std::string& ResponseBody() const { return response_.bytes; }
  // Whether the send that returned `code` stopped because the answer was too
  // large to keep (kHttpMaxAnswerBytes).
  bool AnswerTooLarge(CURLcode code) const { return response_.TooLarge(code); }

 private:
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  const std::atomic<int32_t>* cancel_;
  CurlEasy easy_;
  CurlHeaderList headers_;
  std::string method_;
  std::string body_;
  AnswerBuffer response_;
  long status_ = 0;
  bool callerSetExpect_ = false;
};

}  // namespace orvex
