/*
 * Keeps the last-error code in errno, converting between uint32_t and int.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace platform {

uint32_t GetLastError() { return static_cast<uint32_t>(errno); }

void SetLastError(uint32_t code) { errno = static_cast<int>(code); }

}  // namespace platform
