// GUID creation: a random (version 4) GUID from the system's random source.
// State: none.
#pragma once

#include <optional>

#include "platform/guid.h"

namespace platform {

// Nothing when the random source fails.
std::optional<Guid> CreateGuid();

}  // namespace platform
