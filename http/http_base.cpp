/*
 * Implements the shared agent base: it keeps the report channel, fills the ordered header and
 * parameter lists, and runs each request either on the caller's thread or on a worker thread that
 * the subclass owns. StartRequest stores the arguments in the members before `perform` runs, so
 * `perform` reads them from there. StopRequest joins that worker and only then empties the lists.
 * Every report is written as one message in a single write.
 */
#include "http/http_base.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "common/drv_report.h"
#include "http/orvex_log.h"
#include "http/url_encode.h"
#include "platform/pipe.h"
#include "platform/text.h"

CHttpBase::CHttpBase() = default;

CHttpBase::~CHttpBase() = default;

void CHttpBase::HTTPSetCallBack(int reportFd, int reportType) {
  // Any negative descriptor counts as "no channel", so AsyncMsgReport skips the write.
  reportFd_ = reportFd < 0 ? kHttpNoReportHandle : reportFd;
  reportType_ = reportType;
}

void CHttpBase::HTTPAddHeader(std::u16string_view name, std::u16string_view value) {
  headers_.try_emplace(std::u16string(name), value);
}

void CHttpBase::HTTPAddParam(std::u16string_view name, std::u16string_view value) {
  params_.try_emplace(std::u16string(name), orvex::UrlEncodeBytes(platform::Utf16ToAnsi(value)));
}

void CHttpBase::HTTPAddParam(std::u16string_view name, std::string_view value) {
  params_.try_emplace(std::u16string(name), orvex::UrlEncodeBytes(value));
}

unsigned long CHttpBase::StartRequest(std::thread& worker, int requestId, std::u16string_view method,
                                      int responseKind, std::u16string_view url, int async,
                                      std::function<uint32_t()> perform) {
  // A finished worker stays joinable until StopRequest joins it, so a new request is refused until
  // then, even after the previous one is done.
  if (worker.joinable()) {
    orvex::AgentLog().Write(u"请求线程依然在运行，不能进行新的请求");
    return kHttpBusyOrFailed;
  }
  requestId_ = requestId;
  responseKind_ = responseKind;
  method_ = method;
  url_ = url;
  async_ = async;
  // The synchronous path runs on the caller's thread and returns the result itself.
  if (async == 0) return perform();

  try {
    // The worker drops the value `perform` returns; an asynchronous caller learns the result from
    // the finish report.
    worker = std::thread([perform = std::move(perform)] { perform(); });
  } catch (const std::system_error& e) {
    orvex::AgentLog().Write(u"创建请求线程失败，error code = %d", e.code().value());
    return kHttpBusyOrFailed;
  }
  return kHttpOk;
}

void CHttpBase::StopRequest(std::thread& worker) {
  if (worker.joinable()) worker.join();
  // The lists are emptied only after the join, so a running worker never sees them change.
  ClearLists();
}

void CHttpBase::ClearLists() {
  headers_.clear();
  params_.clear();
}

std::string CHttpBase::FilePathAnsi() const { return platform::Utf16ToAnsi(filePath_); }

int CHttpBase::AsyncMsgReport(const void* record, int length) {
  if (reportFd_ == kHttpNoReportHandle || length < 0) return 0;
  // One buffer, one write: a pipe keeps a write of this size whole, so a
  // reader never sees two messages interleaved.
  // Records are small: build the message on the stack when it fits.
  char local[512];
  std::vector<char> large;
  // An 8-byte header precedes the record. For example, length 100 gives 108 bytes, which fits
  // `local`, and `framed` is 104 because it counts the type field plus the record but not itself.
  size_t size = static_cast<size_t>(length) + 8;
  char* message = local;
  if (size > sizeof local) {
    large.resize(size);
    message = large.data();
  }
  uint32_t framed = static_cast<uint32_t>(length) + 4;
  int32_t type = reportType_;
  std::memcpy(message, &framed, 4);
  std::memcpy(message + 4, &type, 4);
  if (length > 0) std::memcpy(message + 8, record, static_cast<size_t>(length));
  return platform::WritePipeWhole(reportFd_, message, size) ? 1 : 0;
}

void CHttpBase::ReportFinish(uint32_t result, bool withFilePath) {
  // Value-initialised, so the text stays empty unless a file path is written into it.
  _DRV_RESULT record{};
  record.requestId = requestId_;
  record.kind = kDrvKindFinishedByAgent;
  record.result = result;
  if (withFilePath) SetDrvReportText(record.text, FilePathAnsi());
  AsyncMsgReport(&record, sizeof record);
}

_DRV_PROGRESS CHttpBase::NewProgressRecord() const {
  _DRV_PROGRESS record{};
  record.requestId = requestId_;
  record.kind = kDrvKindProgress;
  SetDrvReportText(record.text, FilePathAnsi());
  return record;
}
