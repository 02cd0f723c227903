#include "platform/locale_compare.h"

#include <locale.h>
#include <wchar.h>

#include <string>

namespace platform {

namespace {

locale_t UserCollation() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(0));
    if (!made) made = ::newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

// UTF-16 to the C library's wide characters (UTF-32); a lone surrogate stays
// as its own code unit.
std::wstring ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

}  // namespace

int CompareStringUserLocale(std::u16string_view a, std::u16string_view b) {
  std::wstring wa = ToWide(a), wb = ToWide(b);
  locale_t locale = UserCollation();
  if (!locale) return wa.compare(wb);
  return ::wcscoll_l(wa.c_str(), wb.c_str(), locale);
}

}  // namespace platform
