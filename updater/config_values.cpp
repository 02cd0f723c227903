#include "updater/config_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <string>

#include "platform/text.h"

namespace halcor {

namespace {

// The C library's white space in the "C" locale.
bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// scanf's "%d": white space skipped, an optional sign, at least one digit.
// Values far out of range saturate; the range checks reject them anyway.
bool ScanInt(std::u16string_view& text, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i >= text.size() || !IsDigit(text[i])) return false;
  int64_t v = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    if (v < 100000000000LL) v = v * 10 + (text[i] - u'0');
  value = negative ? -v : v;
  text.remove_prefix(i);
  return true;
}

bool ScanLiteral(std::u16string_view& text, char16_t c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

void SkipSpaces(std::u16string_view& text) {
  while (!text.empty() && IsCSpace(text.front())) text.remove_prefix(1);
}

// Local time to seconds; nothing when the conversion refuses it.
std::optional<int64_t> LocalToSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  tm.tm_wday = -1;  // mktime sets it on success: -1 is also a valid result time
  std::time_t t = std::mktime(&tm);
  if (tm.tm_wday == -1) return std::nullopt;
  return static_cast<int64_t>(t);
}

}  // namespace

bool ParseBoolean(std::u16string_view text) {
  return platform::EqualsNoCase(text, u"true") || platform::EqualsNoCase(text, u"1");
}

std::u16string FormatBoolean(bool value) { return value ? u"1" : u"0"; }

int32_t ParseUnsignedDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  uint64_t v = 0;
  bool overflow = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    v = v * 10 + (text[i] - u'0');
    if (v > 0xFFFFFFFFull) {
      overflow = true;
      v = 0xFFFFFFFFull;
    }
  }
  uint32_t result = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
  if (negative && !overflow) result = 0u - result;
  return static_cast<int32_t>(result);
}

std::u16string FormatDecimal(int32_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

std::optional<int64_t> ParseDateTime(std::u16string_view text) {
  int64_t f[6];
  std::u16string_view rest = text;
  // "%d-%d-%d  %d:%d:%d": the blanks match any white space, also none, and
  // every %d skips white space before its number anyway.
  if (!ScanInt(rest, f[0]) || !ScanLiteral(rest, u'-') || !ScanInt(rest, f[1]) || !ScanLiteral(rest, u'-') ||
      !ScanInt(rest, f[2]))
    return std::nullopt;
  SkipSpaces(rest);
  if (!ScanInt(rest, f[3]) || !ScanLiteral(rest, u':') || !ScanInt(rest, f[4]) || !ScanLiteral(rest, u':') ||
      !ScanInt(rest, f[5]))
    return std::nullopt;
  if (f[0] < 1900 || f[0] > 1000000 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] < 0 || f[3] > 23 ||
      f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 59)
    return std::nullopt;
  return LocalToSeconds(static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2]),
                        static_cast<int>(f[3]), static_cast<int>(f[4]), static_cast<int>(f[5]));
}

std::u16string FormatDateTime(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char text[64];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%d  %H:%M:%S", &tm);
  return platform::Utf8ToUtf16(std::string_view(text, n));
}

int64_t DefaultDateTime() { return LocalToSeconds(2000, 1, 1, 0, 0, 0).value_or(946684800); }

double ParseLeadingDouble(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  std::string number;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') number += '-';
    ++i;
  }
  size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) number += static_cast<char>(text[i]);
  if (i < text.size() && text[i] == u'.') {
    number += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits) number += static_cast<char>(text[i]);
  }
  if (digits == 0) return 0.0;
  // An exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) exponent += static_cast<char>(text[j++]);
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) exponent += static_cast<char>(text[j]);
      number += exponent;
    }
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // strtod's answers: infinity when too large, zero when too small. The
    // magnitude is the place of the first significant digit plus the exponent.
    size_t point = number.find('.');
    size_t mantissaEnd = number.find('e');
    if (point == std::string::npos) point = std::min(mantissaEnd, number.size());
    size_t first = number.find_first_of("123456789");
    long long magnitude = static_cast<long long>(point) - static_cast<long long>(first);
    if (first > point) ++magnitude;  // no digit at the point itself
    if (mantissaEnd != std::string::npos) {
      long long e = 0;
      const char* first = number.data() + mantissaEnd + 1 + (number[mantissaEnd + 1] == '+');
      if (std::from_chars(first, number.data() + number.size(), e).ec != std::errc())
        e = *first == '-' ? -1000000000LL : 1000000000LL;  // an exponent past 64 bits
      magnitude += e;
    }
    value = magnitude > 0 ? HUGE_VAL : 0.0;
    if (number[0] == '-') value = -value;
  }
  return value;
}

}  // namespace halcor
