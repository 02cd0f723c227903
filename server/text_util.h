// ASCII-only text helpers: hardware IDs, class names, hexadecimal digests and
// form values are compared without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace driver_server {

std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
std::string_view TrimSpaces(std::string_view text);

}  // namespace driver_server
