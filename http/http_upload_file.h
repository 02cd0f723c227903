// Uploads one local file with the parameter list as a multipart form: every
// parameter as its own part (key order), then the file as the part named after
// the file's name, streamed in large pieces (never held whole) with one
// progress report per 4096-byte chunk and the total length declared up front.
// Progress reports are written several to a write (whole messages, in order). The answer is kept as text
// (response kind 0) or as a parsed XML document (kind 1).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "http/http_base.h"

namespace orvex {
struct UrlParts;
struct AnswerBuffer;
}

class ORVEX_API CHttpUploadFile : public CHttpBase {
 public:
  CHttpUploadFile();
  ~CHttpUploadFile() override;

  // The file to send.
  void HTTPAddFileName(std::u16string_view path) { filePath_ = path; }

  unsigned long HTTPCreateRequest(int requestId, std::u16string_view method, int responseKind,
                                  std::u16string_view url, int async) override;
  void HTTPStopRequest() override;
  // Sets the cancel flag. While the body is being sent the upload stops and
  // ends with 101; once the whole body is out, it ends with 104.
  void HTTPCancelRequest() override;

  // The server's last answer, decoded from UTF-8.
  const std::u16string& ResponseBody() const { return responseBody_; }

 private:
  struct SendState;
  enum class SendOutcome { Ended, Failed, CancelledAfterBody };

  uint32_t HTTPRequest();
  SendOutcome HTTPSendData(CURL* request, const orvex::UrlParts& url, orvex::AnswerBuffer& answer);
  bool ReadResponse(CURL* request, const std::string& answer);
  uint32_t HTTPRequestResult();

  static size_t ReadBody(char* buffer, size_t size, size_t count, void* state);
  static int OnTransferProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::thread worker_;
  std::atomic<int32_t> cancel_{0};
  std::u16string responseBody_;
};
