// The control's own lines: the diagnostic log "Lunet.log" when the machine's
// debug switch is on, and always standard error (the host's console), so a
// refused page is never refused silently.
#pragma once

#include <string_view>

namespace lunet {

void LunetLine(std::string_view text);

}  // namespace lunet
