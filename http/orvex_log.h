// The HTTP agent's own diagnostic log, "Orvex.log".
#pragma once

#include "common/diag_log.h"

namespace orvex {

common::CDiagLog& AgentLog();

}  // namespace orvex
