#include "http/xml_http_transfer.h"

#include "platform/text.h"

namespace orvex {

namespace {

bool IsTokenChar(char16_t c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::u16string_view(u"()<>@,;:\\\"/[]?={}").find(c) == std::u16string_view::npos;
}

}  // namespace

XmlHttpTransfer::XmlHttpTransfer(const std::atomic<int32_t>* cancel) : cancel_(cancel), easy_(NewAgentTransfer()) {}

bool XmlHttpTransfer::Open(std::u16string_view method, std::u16string_view url) {
  if (!easy_) return false;
  auto parts = SplitUrl(url);
  if (!parts || method.empty()) return false;
  for (char16_t c : method)
    if (!IsTokenChar(c)) return false;
  method_ = platform::Utf16ToUtf8(method);
  CURL* h = easy_.get();
  curl_easy_setopt(h, CURLOPT_URL, parts->url.c_str());
  response_.AttachTo(h);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &XmlHttpTransfer::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  return true;
}

bool XmlHttpTransfer::SetRequestHeader(std::u16string_view name, std::u16string_view value) {
  if (name.empty()) return false;
  for (char16_t c : name)
    if (!IsTokenChar(c)) return false;
  // A line break in a value would start a header of the caller's choosing.
  if (value.find_first_of(u"\r\n") != std::u16string_view::npos) return false;
  std::string line = platform::Utf16ToUtf8(name);
  if (platform::EqualsNoCase(name, u"Expect")) callerSetExpect_ = true;
  // "Name;" is libcurl's way of sending a header with an empty value.
  line += value.empty() ? ";" : ": " + platform::Utf16ToUtf8(value);
  return AppendHeader(headers_, line);
}

CURLcode XmlHttpTransfer::Send(std::string body) {
  CURL* h = easy_.get();
  body_ = std::move(body);
  if (method_ == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    if (method_ != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  // libcurl would add "Expect: 100-continue" to a body over 1 MiB and then
  // wait up to a second for the server's go-ahead; the request goes out as
  // one piece instead, unless the caller asked for that header itself.
  if (!callerSetExpect_ && !AppendHeader(headers_, "Expect:")) return CURLE_OUT_OF_MEMORY;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
  CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status_);
  return code;
}

int XmlHttpTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<XmlHttpTransfer*>(self)->cancel_->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace orvex
