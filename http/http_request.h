// A form POST with the header list as request headers and the parameter list
// as an "application/x-www-form-urlencoded" body ("A=1&b=x+y", key order); the
// answer is kept as text (response kind 0) or as a parsed XML document (kind 1).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "http/http_base.h"

namespace orvex {
class XmlHttpTransfer;
}

class ORVEX_API CHttpRequest : public CHttpBase {
 public:
  CHttpRequest();
  ~CHttpRequest() override;

  unsigned long HTTPCreateRequest(int requestId, std::u16string_view method, int responseKind,
                                  std::u16string_view url, int async) override;
  void HTTPStopRequest() override;
  // Asynchronous mode only, and only while the transfer object exists: marks
  // the request cancelled and drops the object's reference to the transfer.
  // The worker holds its own reference while it sends, and a transfer in
  // progress stops at its next progress check; the request ends with 104.
  void HTTPCancelRequest() override;

 private:
  uint32_t HTTPRequest();
  uint32_t HTTPRequestResult(const orvex::XmlHttpTransfer* transfer);

  std::shared_ptr<orvex::XmlHttpTransfer> request_;  // guarded by lock_
  std::thread worker_;
  std::mutex lock_;
  std::atomic<int32_t> cancel_{0};
};
