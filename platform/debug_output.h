// Debugger output: the mirror of diagnostic messages for an attached debugger.
// State: none; text goes to standard error only when VANTRO_DEBUG_OUTPUT is set.
#pragma once

#include <string_view>

namespace platform {

void OutputDebugText(std::u16string_view text);

}  // namespace platform
