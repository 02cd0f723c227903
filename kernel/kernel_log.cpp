/*
 * Gives the kernel its own diagnostic log through the common module log macro.
 */
#include "kernel/kernel_log.h"

namespace velmor {

VANTRO_MODULE_DIAG_LOG(KernelLog, u"Velmor.log")

}  // namespace velmor
