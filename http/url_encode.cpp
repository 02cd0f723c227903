/*
 * Form-encodes a byte string into UTF-16 text one byte at a time, so a multi-byte UTF-8 character
 * becomes several %XX escapes.
 */
#include "http/url_encode.h"

namespace orvex {

namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::u16string UrlEncodeBytes(std::string_view bytes) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  // Every byte yields at most three characters, so one reservation covers the worst case.
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (KeptAsIs(c)) {
      out += static_cast<char16_t>(c);
    } else if (c == ' ') {
      out += u'+';
    } else {
      out += u'%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace orvex
