// The kernel's own diagnostic log, "Velmor.log".
#pragma once

#include "common/diag_log.h"

namespace velmor {

common::CDiagLog& KernelLog();

}  // namespace velmor
