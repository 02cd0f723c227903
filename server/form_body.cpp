/*
 * Splits a form-encoded body on '&' into name/value pairs and decodes each side with
 * DecodeFormValue. HexValue maps one hexadecimal digit of either case to its value, and anything
 * else to -1.
 */
#include "server/form_body.h"

namespace driver_server {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string DecodeFormValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

FormFields DecodeFormBody(std::string_view body) {
  FormFields fields;
  while (!body.empty()) {
    size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    // Empty pairs, as from "a=1&&b=2" or a trailing '&', are skipped. A pair without '=' gives
    // that name with an empty value, and a repeated name is kept once for each time it appears.
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    fields.emplace(DecodeFormValue(name), DecodeFormValue(value));
  }
  return fields;
}

}  // namespace driver_server
