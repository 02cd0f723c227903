#include "http/http_request.h"

#include "http/orvex_log.h"
#include "http/xml_http_transfer.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace {

// No real answer is nested more than a few levels (the device list answer:
// root, list, item, version list, version, field). A far deeper one is
// refused as not being an answer, before anyone walks or saves it.
constexpr int kMaxAnswerDepth = 256;

// True when an element lies more than `limit` levels deep (the root element
// is level 1). The walk is iterative, so any depth is safe to measure.
bool NestedDeeperThan(pugi::xml_document& document, int limit) {
  struct DepthWalker : pugi::xml_tree_walker {
    int limit = 0;
    bool deeper = false;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_element && depth() + 1 > limit) deeper = true;
      return !deeper;
    }
  } walker;
  walker.limit = limit;
  document.traverse(walker);
  return walker.deeper;
}

}  // namespace

CHttpRequest::CHttpRequest() = default;

// A worker that ended without HTTPStopRequest (or is still running) is
// waited for: its thread object can't outlive the object it works on.
CHttpRequest::~CHttpRequest() {
  if (worker_.joinable()) worker_.join();
}

unsigned long CHttpRequest::HTTPCreateRequest(int requestId, std::u16string_view method, int responseKind,
                                              std::u16string_view url, int async) {
  return StartRequest(worker_, requestId, method, responseKind, url, async, [this] { return HTTPRequest(); });
}

void CHttpRequest::HTTPStopRequest() { StopRequest(worker_); }

void CHttpRequest::HTTPCancelRequest() {
  if (async_ == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (!request_) return;
  cancel_ = 1;
  request_.reset();
}

uint32_t CHttpRequest::HTTPRequest() {
  auto& log = orvex::AgentLog();
  uint32_t result = kHttpBusyOrFailed;
  std::shared_ptr<orvex::XmlHttpTransfer> transfer;
  {
    // Held from the creation of the transfer to the end of the headers, so a
    // cancel never drops the transfer half set up.
    std::unique_lock<std::mutex> guard(lock_);
    request_ = std::make_shared<orvex::XmlHttpTransfer>(&cancel_);
    if (!request_->Created()) {
      log.Write(u"CoGetObject failure");
      request_.reset();
      result = kHttpNoRequestObject;
      goto done;
    }
    if (!request_->Open(method_, url_)) {
      log.Write(u"Open %s failure,error = %d", url_, platform::GetLastError());
      result = kHttpTransferFailed;
      goto done;
    }
    for (const auto& [name, value] : headers_) {
      log.Write(u"%s,%s", name, value);
      if (!request_->SetRequestHeader(name, value)) {
        log.Write(u"setRequestHeader failure %d,hr = %d", platform::GetLastError(), -1);
        result = kHttpTransferFailed;
        goto done;
      }
    }
    // The worker's own reference: a cancel may drop the member from now on.
    transfer = request_;
  }

  {
    std::string body;
    bool first = true;
    for (const auto& [name, value] : params_) {
      if (!first) body += '&';
      first = false;
      body += platform::Utf16ToUtf8(name);
      body += '=';
      body += platform::Utf16ToUtf8(value);
    }
    bool cancelledBeforeSend = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      cancelledBeforeSend = !request_;
    }
    if (cancelledBeforeSend) {
      result = kHttpBusyOrFailed;
    } else {
      CURLcode code = transfer->Send(std::move(body));
      if (code == CURLE_OK) {
        result = kHttpOk;
      } else if (cancel_) {
        // Stopped by a cancel: the result step reports it as such.
        result = kHttpOk;
      } else {
        log.Write(u"send failure %d,hr = %X", platform::GetLastError(), static_cast<unsigned>(code));
        if (transfer->AnswerTooLarge(code))
          log.Write(u"answer larger than %u bytes, not kept", kHttpMaxAnswerBytes);
        else
          log.Write(u"transfer failure: %s", curl_easy_strerror(code));
        result = kHttpTransferFailed;
      }
    }
    log.Write(u"send return");
    if (result == kHttpOk) result = HTTPRequestResult(transfer.get());
  }

done:
  {
    std::lock_guard<std::mutex> guard(lock_);
    request_.reset();
  }
  transfer.reset();
  ClearLists();
  if (async_ != 0) ReportFinish(result, false);
  return result;
}

uint32_t CHttpRequest::HTTPRequestResult(const orvex::XmlHttpTransfer* transfer) {
  responseText_.clear();
  if (cancel_) return kHttpCancelled;
  if (!transfer) return kHttpTransferFailed;
  if (transfer->Status() != 200) return kHttpTransferFailed;
  const std::string& body = transfer->ResponseBody();
  if (responseKind_ == kHttpResponseText) {
    responseText_ = platform::Utf8ToUtf16(body);
    return kHttpOk;
  }
  if (responseKind_ == kHttpResponseXml) {
    auto document = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result parsed = document->load_buffer(body.data(), body.size());
    if (!parsed || !document->document_element() || NestedDeeperThan(*document, kMaxAnswerDepth))
      return kHttpNotXmlOrBadInput;
    responseDocument_ = std::move(document);
    return kHttpOk;
  }
  return kHttpBusyOrFailed;
}
