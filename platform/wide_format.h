// The platform's wide printf-style formatter (wvsprintf) for UTF-16 messages.
// Arguments are typed, so a wrong argument prints wrongly but never reads
// memory it shouldn't. Supported: %s (UTF-16, or narrow text in the ANSI code
// page), %S (same), %c, %d %i %u %x %X with the l/h/I64 size prefixes,
// flags '-' and '0', width and precision (string precision cuts), and %%.
// Like the platform call, the result is cut at 1024 characters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

inline constexpr size_t kWideFormatMaxChars = 1024;

class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Wide, Narrow };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Signed), i_(v) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                             !std::is_same_v<T, char16_t>, int> = 0>
  FormatArg(T v) : kind_(Kind::Unsigned), u_(v) {}
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(char16_t c) : kind_(Kind::Unsigned), u_(c) {}
  FormatArg(const char16_t* s) : kind_(Kind::Wide), w_(s ? std::u16string_view(s) : null_w()), null_(!s) {}
  FormatArg(std::u16string_view s) : kind_(Kind::Wide), w_(s) {}
  FormatArg(const std::u16string& s) : kind_(Kind::Wide), w_(s) {}
  FormatArg(const char* s) : kind_(Kind::Narrow), n_(s ? std::string_view(s) : std::string_view()), null_(!s) {}
  FormatArg(std::string_view s) : kind_(Kind::Narrow), n_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::Narrow), n_(s) {}

  Kind kind() const { return kind_; }
  int64_t as_signed() const { return kind_ == Kind::Unsigned ? static_cast<int64_t>(u_) : i_; }
  uint64_t as_unsigned() const { return kind_ == Kind::Signed ? static_cast<uint64_t>(i_) : u_; }
  std::u16string_view wide() const { return w_; }
  std::string_view narrow() const { return n_; }
  bool is_null() const { return null_; }

 private:
  static std::u16string_view null_w() { return u"(null)"; }
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  std::u16string_view w_;
  std::string_view n_;
  bool null_ = false;
};

// Formats `format` with `args`; at most `maxChars` characters are produced.
std::u16string FormatWideArgs(std::u16string_view format, std::initializer_list<FormatArg> args,
                              size_t maxChars = kWideFormatMaxChars);

template <typename... Args>
std::u16string FormatWide(std::u16string_view format, const Args&... args) {
  return FormatWideArgs(format, {FormatArg(args)...});
}

}  // namespace platform
