/*
 * Scans fixed-pattern registry texts with a cursor that skips blanks, reads width-limited unsigned
 * fields and matches literal characters, and then checks or packs what it read. The date is
 * validated against the file-time calendar, the four version parts are packed into 64 bits, and
 * the eleven hex fields of a braced GUID are copied into a platform GUID. Each parser builds one
 * FieldScanner over the text and calls Number and Literal in pattern order, stopping at the first
 * call that fails, so fields not reached keep their zero. The two formatters write zero-padded
 * decimal text back the other way.
 */
#include "devices/field_scan.h"

#include <string>

namespace tessal {
namespace {

// These are the six characters isspace accepts in the C locale; Number skips them before every
// field.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// 99 stands for any non-digit, so the single comparison with base rejects it along with digits too
// large for the base: in base 10, 'a' gives 10, which is not below 10, so the result is -1.
int DigitValue(char16_t c, int base) {
  int value = c >= u'0' && c <= u'9'   ? c - u'0'
              : c >= u'a' && c <= u'f' ? c - u'a' + 10
              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                       : 99;
  return value < base ? value : -1;
}

// Reads fields off the front of a text the way a formatted scan does.
class FieldScanner {
 public:
  // Only a view is kept, so the text must outlive the scanner.
  explicit FieldScanner(std::u16string_view text) : text_(text) {}

  // An unsigned conversion of at most `width` characters (sign and "0x"
  // prefix included): false when no digit is there. A minus sign negates in
  // unsigned arithmetic, as the scan does.
  bool Number(size_t width, int base, uint32_t& value) {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    // The width counts from after the skipped blanks and is clamped to the text: with width 2 over
    // "12345", end is 2 and only "12" is read.
    size_t end = pos_ + width < text_.size() ? pos_ + width : text_.size();
    size_t at = pos_;
    bool negative = false;
    // The sign counts toward the width, so "-5" fills a two-character field.
    if (at < end && (text_[at] == u'+' || text_[at] == u'-')) negative = text_[at++] == u'-';
    // The prefix is skipped only when a hex digit follows it inside the width; "0xg" reads as 0,
    // and the 'x' ends the loop.
    if (base == 16 && at + 1 < end && text_[at] == u'0' && (text_[at + 1] == u'x' || text_[at + 1] == u'X') &&
        at + 2 < end && DigitValue(text_[at + 2], 16) >= 0)
      at += 2;
    uint32_t result = 0;
    size_t digits = 0;
    for (; at < end; ++at, ++digits) {
      int digit = DigitValue(text_[at], base);
      if (digit < 0) break;
      result = result * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    // On failure the skipped blanks stay consumed, but the sign does not, and value is left
    // untouched.
    if (digits == 0) return false;
    pos_ = at;
    // Negation wraps: "-5" yields 4294967291.
    value = negative ? 0u - result : result;
    return true;
  }

  // A literal character of the pattern.
  bool Literal(char16_t c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;
};

// 1900 is not a leap year; 2000 is.
bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The caller checks the month range first, so the table index here is always 0 to 11.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<CalendarDate> ParseDriverDate(std::u16string_view text) {
  FieldScanner scan(text);
  uint32_t month = 0, day = 0, year = 0;
  // Each step runs only when the one before it succeeded; "12-25" leaves year 0, which the range
  // check then rejects.
  if (scan.Number(2, 10, month) && scan.Literal(u'-') && scan.Number(2, 10, day) && scan.Literal(u'-'))
    scan.Number(4, 10, year);
  // A negative field wraps and is then cut to 16 bits: "-1" becomes 65535, which the checks below
  // reject.
  CalendarDate date{static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
  // The range of calendar dates a file time can hold.
  if (date.year < 1601 || date.year > 30827 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month))
    return std::nullopt;
  return date;
}

uint64_t ParseDriverVersion(std::u16string_view text) {
  FieldScanner scan(text);
  uint32_t parts[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    // Every part after the first needs its dot; without it the remaining parts stay 0.
    if (i > 0 && !scan.Literal(u'.')) break;
    if (!scan.Number(4, 10, parts[i])) break;
  }
  uint64_t version = 0;
  for (uint32_t part : parts) version = version << 16 | (part & 0xFFFF);
  return version;
}

std::optional<platform::Guid> ScanGuidText(std::u16string_view text) {
  FieldScanner scan(text);
  uint32_t fields[11] = {};
  if (!scan.Literal(u'{') || !scan.Number(8, 16, fields[0])) return std::nullopt;
  static constexpr struct {
    char16_t separator;  // 0: none
    size_t width;
  } kRest[] = {{u'-', 4}, {u'-', 4}, {u'-', 2}, {0, 2}, {u'-', 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}};
  for (size_t i = 0; i < 10; ++i) {
    if (kRest[i].separator && !scan.Literal(kRest[i].separator)) return std::nullopt;
    // Where no separator is expected, the width alone splits the fields: "1234" reads as 0x12 and
    // then 0x34.
    if (!scan.Number(kRest[i].width, 16, fields[i + 1])) return std::nullopt;
  }
  platform::Guid guid{};
  guid.Data1 = fields[0];
  guid.Data2 = static_cast<uint16_t>(fields[1]);
  guid.Data3 = static_cast<uint16_t>(fields[2]);
  // fields 3 to 10 become the eight bytes of Data4, in order.
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(fields[3 + i]);
  return guid;
}

namespace {

// Digits are collected least significant first and written out reversed after the padding: 7 with
// minDigits 2 gives "07". The do-while writes "0" for zero, and 16 places hold any 32-bit value.
void AppendDecimal(std::u16string& out, unsigned value, int minDigits) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < minDigits; ++i) out += u'0';
  while (n) out += static_cast<char16_t>(digits[--n]);
}

}  // namespace

std::u16string FormatDriverDate(const CalendarDate& date) {
  std::u16string out;
  AppendDecimal(out, date.year, 4);
  out += u'-';
  AppendDecimal(out, date.month, 2);
  out += u'-';
  AppendDecimal(out, date.day, 2);
  return out;
}

std::u16string FormatDriverVersion(uint64_t version) {
  std::u16string out;
  // Shifts 48, 32, 16 and 0 take the parts most significant first, with a dot after each part but
  // the last.
  for (int shift = 48; shift >= 0; shift -= 16) {
    AppendDecimal(out, static_cast<unsigned>((version >> shift) & 0xFFFF), 1);
    if (shift) out += u'.';
  }
  return out;
}

}  // namespace tessal
