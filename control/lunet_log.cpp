/*
 * Writes each line to standard error, and also to the module's diagnostic log after converting it
 * from UTF-8 to UTF-16.
 */
#include "control/lunet_log.h"

#include <cstdio>

#include "common/diag_log.h"
#include "platform/text.h"

namespace lunet {

VANTRO_MODULE_DIAG_LOG(LunetLog, u"Lunet.log")

void LunetLine(std::string_view text) {
  std::fprintf(stderr, "lunet: %.*s\n", static_cast<int>(text.size()), text.data());
  LunetLog().Write(u"%s", platform::Utf8ToUtf16(text));
}

}  // namespace lunet
