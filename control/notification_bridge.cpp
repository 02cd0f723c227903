/*
 * Turns a kernel notification record into a script event, chosen by the request id and the
 * record's kind. Fields are read with memcpy at fixed offsets, the kind at 4 and the result code
 * at 8, so the record needs no particular alignment. Text fields pass through RecordText, which
 * scans no further than the field's size before converting from ANSI to UTF-16.
 */
#include "control/notification_bridge.h"

#include <cstring>
#include <limits>

#include "common/drv_report.h"
#include "control/control_identity.h"
#include "platform/text.h"

namespace lunet {
namespace {

std::u16string RecordText(const char (&text)[kDrvReportTextBytes]) {
  // The field is NUL-terminated by its writers; never read past it all the same.
  size_t length = 0;
  while (length < kDrvReportTextBytes && text[length]) ++length;
  return platform::AnsiToUtf16(std::string_view(text, length));
}

ControlEvent Result(int requestId, int32_t kind, std::u16string text, uint32_t code) {
  return {kHttpReqResult, {requestId, kind, std::move(text), static_cast<int32_t>(code)}};
}

ControlEvent SendFile(int requestId, const _DRV_PROGRESS& progress) {
  return {kHttpReqSendFile,
          {requestId, int32_t{1}, ProgressPercentage(progress.done, progress.total),
           static_cast<int32_t>(progress.done), static_cast<int32_t>(progress.total), RecordText(progress.text)}};
}

}  // namespace

int32_t ProgressPercentage(uint32_t done, uint32_t total) {
  if (total == 0) return 0;
  // For done 3 and total 4 this gives 75; the cast truncates, so 2 of 3 gives 66, and values
  // beyond the int32 range clamp to its maximum.
  double percent = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  if (percent >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(percent);
}

std::optional<ControlEvent> TranslateNotification(int requestId, const void* record) {
  if (!record) return std::nullopt;
  int32_t kind;
  std::memcpy(&kind, static_cast<const char*>(record) + 4, sizeof kind);
  // The result code sits at offset 8 of a finish record.
  auto code = [&] {
    uint32_t value;
    std::memcpy(&value, static_cast<const char*>(record) + 8, sizeof value);
    return value;
  };
  auto finish = [&] {
    _DRV_RESULT result;
    std::memcpy(&result, record, sizeof result);
    return result;
  };
  auto progress = [&] {
    _DRV_PROGRESS value;
    std::memcpy(&value, record, sizeof value);
    return value;
  };

  // Requests 2, 3 and 8 yield a result event with fixed text and the record's kind. Requests 4 and
  // 5 pass on progress, an agent's finish as kind 0 with the record's text, or a kernel's finish
  // as kind 2 with fixed text. Request 6 does the same but has no agent case. Any other kind or
  // request yields nothing.
  switch (requestId) {
    case 2:
      return Result(2, kind, u"Upload Device List to server", code());
    case 3:
      return Result(3, kind, u"get device list from server", code());
    case 8:
      return Result(8, kind, u"get device item info from server", code());
    case 4:
    case 5:
      if (kind == kDrvKindProgress) return SendFile(requestId, progress());
      if (kind == kDrvKindFinishedByAgent) return Result(requestId, 0, RecordText(finish().text), code());
      if (kind == kDrvKindFinishedByKernel)
        return Result(requestId, 2, requestId == 4 ? u"Upload driver finished" : u"download driver finished", code());
      return std::nullopt;
    case 6:
      if (kind == kDrvKindProgress) return SendFile(6, progress());
      if (kind == kDrvKindFinishedByKernel) return Result(6, 2, RecordText(finish().text), code());
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace lunet
