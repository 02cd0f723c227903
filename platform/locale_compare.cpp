#include "platform/locale_compare.h"

#include <locale.h>
#include <wchar.h>

#include <string>

namespace platform {

namespace {

// The collation, made at the first use and freed when the module goes (a
// library may be unloaded and loaded again).
class UserLocale {
 public:
  UserLocale() {
    locale_ = ::newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(0));
    if (!locale_) locale_ = ::newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(0));
  }
  ~UserLocale() {
    if (locale_) ::freelocale(locale_);
  }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

locale_t UserCollation() {
  static const UserLocale locale;
  return locale.get();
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
