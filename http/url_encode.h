// Form encoding of parameter values: letters, digits, '-', '.' and '_' stay,
// a space becomes '+', every other byte becomes %XX (upper-case hex).
#pragma once

#include <string>
#include <string_view>

namespace orvex {

std::u16string UrlEncodeBytes(std::string_view bytes);

}  // namespace orvex
