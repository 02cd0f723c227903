/*
 * Defines the AgentLog() accessor through the shared diagnostic-log macro.
 */
#include "http/orvex_log.h"

namespace orvex {

VANTRO_MODULE_DIAG_LOG(AgentLog, u"Orvex.log")

}  // namespace orvex
