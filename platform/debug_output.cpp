#include "platform/debug_output.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace platform {

void OutputDebugText(std::u16string_view text) {
  if (!std::getenv("VANTRO_DEBUG_OUTPUT")) return;
  std::string utf8 = Utf16ToUtf8(text);
  // One write per message so that lines of different threads don't interleave.
  size_t done = 0;
  while (done < utf8.size()) {
    ssize_t n = ::write(STDERR_FILENO, utf8.data() + done, utf8.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace platform
