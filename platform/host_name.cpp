#include "platform/host_name.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/text.h"

namespace platform {

std::optional<std::u16string> GetPhysicalDnsHostName(size_t bufferChars) {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  // The host part only: a name set with its domain is cut at the first dot.
  std::string_view host(name, std::strlen(name));
  host = host.substr(0, host.find('.'));
  std::u16string wide = Utf8ToUtf16(host);
  if (wide.empty() || wide.size() + 1 > bufferChars) return std::nullopt;
  return wide;
}

}  // namespace platform
