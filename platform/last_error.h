// Last-error value: the per-thread error code of the last failed call.
// State: the thread's errno.
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetLastError();
void SetLastError(uint32_t code);

}  // namespace platform
