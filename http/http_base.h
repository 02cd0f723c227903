// The HTTP agent's common base: request id, response members, the ordered
// header and parameter lists, the report channel and the start/stop protocol
// that the form request, the download and the upload share.
//
// Calling order: construct a request class, add parameters, headers and the
// file name, HTTPSetCallBack, HTTPCreateRequest. In asynchronous mode the
// request runs on a worker thread of the object; HTTPStopRequest waits for it
// and must be called before the object is reused or deleted. HTTPCancelRequest
// is the one call that may come from the owner's thread while a worker runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <pugixml.hpp>

#include "common/drv_report.h"
#include "http/orvex_export.h"

// Result codes of a request (returned in synchronous mode, carried in the finish report).
inline constexpr uint32_t kHttpOk = 0;
inline constexpr uint32_t kHttpNoRequestObject = 100;
inline constexpr uint32_t kHttpTransferFailed = 101;
inline constexpr uint32_t kHttpBodyUnreadable = 102;
inline constexpr uint32_t kHttpNotXmlOrBadInput = 103;
inline constexpr uint32_t kHttpCancelled = 104;
inline constexpr uint32_t kHttpBusyOrFailed = 106;

// The largest answer body a form request or an upload keeps in memory. Real
// answers are a few MB at most; a longer one (a body that never ends, or a
// Content-Length above this) stops the transfer, which ends with 101 and
// keeps nothing of it. Downloads go to a file and are not limited.
inline constexpr uint64_t kHttpMaxAnswerBytes = 64ull * 1024 * 1024;

// Response kinds: the answer as text, or parsed as an XML document.
inline constexpr int kHttpResponseText = 0;
inline constexpr int kHttpResponseXml = 1;

// No report channel.
inline constexpr int kHttpNoReportHandle = -1;

class ORVEX_API CHttpBase {
 public:
  CHttpBase();
  // Does not cancel a worker. The owner calls HTTPStopRequest first; when it
  // hasn't, each request class waits for its worker to end before it goes.
  virtual ~CHttpBase();
  // Agents are never copied: a copy would share the report channel and the
  // worker of a running request.
  CHttpBase(const CHttpBase&) = delete;
  CHttpBase& operator=(const CHttpBase&) = delete;

  // Starts a request. Synchronous (async == 0): performs it and returns its
  // result. Asynchronous: starts the worker and returns 0, or 106 when a
  // worker is still recorded or can't be created.
  virtual unsigned long HTTPCreateRequest(int requestId, std::u16string_view method, int responseKind,
                                          std::u16string_view url, int async) = 0;
  // Waits for the worker (if any), forgets it and empties both lists.
  virtual void HTTPStopRequest() = 0;
  // Asks a running request to stop early; what it does depends on the class.
  virtual void HTTPCancelRequest() = 0;

  // The fifth argument of the last accepted HTTPCreateRequest; 0 before any.
  int HTTPIsAsynMode() const { return async_; }

  // Reports go to `reportFd` (the write end of a pipe, typically) framed as
  // length, `reportType` and record. kHttpNoReportHandle switches reports
  // off. The object never closes the descriptor.
  void HTTPSetCallBack(int reportFd, int reportType);

  // Adds a request header; a name already present keeps its first value.
  void HTTPAddHeader(std::u16string_view name, std::u16string_view value);
  // Adds a form parameter. The wide value is converted to the machine's ANSI
  // code page first, the narrow one is taken byte for byte; either is stored
  // form-encoded. A name already present keeps its first value.
  void HTTPAddParam(std::u16string_view name, std::u16string_view value);
  void HTTPAddParam(std::u16string_view name, std::string_view value);

  // The answer of the last request that got as far as reading one.
  const std::u16string& ResponseText() const { return responseText_; }
  std::shared_ptr<pugi::xml_document> ResponseDocument() const { return responseDocument_; }

  int RequestId() const { return requestId_; }

 protected:
  // Lists ordered by UTF-16 code units (so "A" < "B" < "a" < "ab"), unique keys.
  using OrderedList = std::map<std::u16string, std::u16string>;

  // The start protocol every class shares: refuses a busy object, stores the
  // arguments, then runs `perform` here or on a new worker kept in `worker`.
  unsigned long StartRequest(std::thread& worker, int requestId, std::u16string_view method, int responseKind,
                             std::u16string_view url, int async, std::function<uint32_t()> perform);
  // Waits for `worker` to end, forgets it and empties both lists.
  void StopRequest(std::thread& worker);

  // Writes one report message (length + 4, the report type, the record) with
  // a single write. 1 when all of it was written, 0 otherwise or without a
  // report channel.
  int AsyncMsgReport(const void* record, int length);
  // Finish report; `withFilePath` puts the file path into its text.
  void ReportFinish(uint32_t result, bool withFilePath);
  // A progress record with the request id and the file path filled in;
  // built once per transfer, then only its counters change.
  _DRV_PROGRESS NewProgressRecord() const;

  void ClearLists();
  std::string FilePathAnsi() const;

  std::u16string responseText_;
  std::shared_ptr<pugi::xml_document> responseDocument_;
  int requestId_ = 0;
  int responseKind_ = 0;
  OrderedList headers_;
  OrderedList params_;
  std::u16string method_;
  std::u16string url_;
  std::u16string filePath_;
  int async_ = 0;
  int reportFd_ = kHttpNoReportHandle;
  int reportType_ = -1;
};
