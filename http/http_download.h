// Downloads one URL into one local file with a progress report for each step
// of the transfer and one finish report. The target exists afterwards only
// when the download succeeded: a failed or cancelled download leaves no file.
#pragma once

#include <atomic>
#include <thread>

#include "http/http_base.h"

class ORVEX_API CHttpDownload : public CHttpBase {
 public:
  CHttpDownload();
  ~CHttpDownload() override;

  // The target file.
  void HTTPAddFileName(std::u16string_view path) { filePath_ = path; }

  // Method and response kind are stored but not used: a download is a GET.
  unsigned long HTTPCreateRequest(int requestId, std::u16string_view method, int responseKind,
                                  std::u16string_view url, int async) override;
  void HTTPStopRequest() override;
  // Sets the cancel flag; the transfer stops at its next progress step.
  void HTTPCancelRequest() override;

  // Writes a progress report with `progress` of `progressMax` bytes.
  void OnProgress(uint32_t progress, uint32_t progressMax, uint32_t statusCode, const char16_t* statusText);

 private:
  uint32_t HTTPRequest();
  uint32_t HTTPRequestResult() { return kHttpOk; }

  std::thread worker_;
  std::atomic<int32_t> cancel_{0};
  _DRV_PROGRESS progress_{};  // prepared once per download
};
