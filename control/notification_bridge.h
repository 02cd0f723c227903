// Kernel notifications to script events: which event a posted notification
// (request id, address of the proxy's last finish or progress record) fires,
// and with which arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lunet {

// One argument of a script call or event: a 32-bit integer or a string.
using ScriptArg = std::variant<int32_t, std::u16string>;

struct ControlEvent {
  int dispid = 0;  // kHttpReqResult or kHttpReqSendFile
  std::vector<ScriptArg> args;  // in the event's parameter order
};

// The event for one notification, read from the record at `record` (a
// _DRV_RESULT or _DRV_PROGRESS by its kind); nothing for the combinations
// that fire none. The record's text is read in the ANSI code page.
std::optional<ControlEvent> TranslateNotification(int requestId, const void* record);

// done / total × 100, truncated toward zero; 0 when total is 0. Kept within
// the 32-bit range (a done count far beyond its total would overflow it).
int32_t ProgressPercentage(uint32_t done, uint32_t total);

}  // namespace lunet
