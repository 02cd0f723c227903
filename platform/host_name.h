// The computer's DNS host name (the physical one: no cluster or virtual name).
// State: the real system's host name.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The host name when it fits a buffer of `bufferChars` characters including
// the terminator; nothing when it is longer or can't be read.
std::optional<std::u16string> GetPhysicalDnsHostName(size_t bufferChars);

}  // namespace platform
