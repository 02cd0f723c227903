/*
 * Turns the raw text of sysfs attribute files and kernel version texts into checked values:
 * numbers, printable strings, uevent fields, ID triples, bitmap bits and calendar dates. Each
 * parser returns nothing or false for malformed input rather than a partial value. The two readers
 * open one file without following a final symbolic link, read it once and close it, and the
 * parsers then work on the returned text. Trim and HexDigit are shared by most parsers, while
 * Utf8Length serves SysfsText and FixedNumber and ValidDate serve the build date parser.
 */
#include "platform/sysfs_attributes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

// Blanks, CR and LF go from both ends, NUL only from the end, so "0x8086\n\0" becomes "0x8086".
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\0'))
    text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the UTF-8 sequence starting at `i`, 0 when it is not a valid one.
size_t Utf8Length(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte gives the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four; a continuation byte (10xxxxxx) or 0xF8 and above gives 0.
  size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  // Leads 0xC0 and 0xC1 can only encode values below 0x80 (overlong), and leads above 0xF4 start
  // values past U+10FFFF.
  if (length == 0 || (length == 2 && lead < 0xC2) || (length == 4 && lead > 0xF4)) return 0;
  // A sequence cut off by the end of the text is invalid, which also keeps the continuation checks
  // in bounds.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (length == 3 && lead == 0xE0 && byte(i + 1) < 0xA0) return 0;  // overlong
  if (length == 3 && lead == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogate
  if (length == 4 && lead == 0xF0 && byte(i + 1) < 0x90) return 0;  // overlong
  if (length == 4 && lead == 0xF4 && byte(i + 1) >= 0x90) return 0;  // past U+10FFFF
  return length;
}

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool ValidDate(int year, int month, int day) {
  // February is given 29 days here; the leap check below then rejects 29 February of a common year
  // (2023-02-29 false, 2024-02-29 true).
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day != 29 || leap;
}

// A number of exactly `digits` decimal digits at `text[i]`.
std::optional<int> FixedNumber(std::string_view text, size_t i, size_t digits) {
  // A text too short for all the digits gives nothing rather than reading past its end.
  if (i + digits > text.size()) return std::nullopt;
  int value = 0;
  for (size_t k = 0; k < digits; ++k) {
    if (!IsDigit(text[i + k])) return std::nullopt;
    value = value * 10 + (text[i + k] - '0');
  }
  return value;
}

}  // namespace

std::optional<uint32_t> ParseSysfsHex(std::string_view text, unsigned maxDigits) {
  text = Trim(text);
  // The prefix is removed only when something follows it, so "0x" alone stays and fails on the
  // non-hex 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // A maxDigits above 8 always fails, and at most 8 digits fit in uint32_t, so the loop cannot
  // overflow.
  if (text.empty() || text.size() > maxDigits || maxDigits > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // For example "1d6b" gives 1, 13, 6, 11, so 0x1D6B.
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

std::optional<uint32_t> ParseSysfsDecimal(std::string_view text) {
  text = Trim(text);
  // Nine digits at most, 999999999, always fit in uint32_t.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

std::string SysfsText(std::string_view text, size_t maxBytes) {
  size_t end = text.find('\n');
  if (end != std::string_view::npos) text = text.substr(0, end);
  text = Trim(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8Length(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Only single-byte C0 controls and DEL are dropped; valid multi-byte characters are always
    // kept.
    bool control = length == 1 && (c < 0x20 || c == 0x7F);
    if (!control) {
      // Stops at the first character that doesn't fit, so a multi-byte character is never split:
      // with maxBytes 5, "abcdé" (é two bytes) gives "abcd".
      if (out.size() + length > maxBytes) break;
      out.append(text.substr(i, length));
    }
    i += length;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {

// A sysfs attribute comes whole in one read of a page; a longer file (not an
// attribute) is cut there.
std::optional<std::string> ReadOpened(int fd) {
  // A failed open arrives as a negative descriptor; any opened one is closed on every path below.
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  ssize_t got;
  // One read, retried only when a signal interrupts it.
  do got = ::read(fd, buffer, sizeof buffer);
  while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(got));
}

}  // namespace

std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& folder, std::string_view name) {
  const std::filesystem::path path = name.empty() ? folder : folder / name;
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link, which reads as
  // nothing.
  return ReadOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

std::optional<std::string> ReadSysfsAttributeAt(int dirFd, const std::string& relative) {
  return ReadOpened(::openat(dirFd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

std::optional<std::string_view> UeventValue(std::string_view uevent, std::string_view key) {
  size_t pos = 0;
  while (pos < uevent.size()) {
    size_t end = uevent.find('\n', pos);
    if (end == std::string_view::npos) end = uevent.size();
    std::string_view line = uevent.substr(pos, end - pos);
    // The '=' must follow the key at once, so key "PCI" doesn't match "PCI_ID=8086:1502"; "KEY="
    // gives an empty value.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return line.substr(key.size() + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

bool ParseUeventNumbers(std::optional<std::string_view> text, unsigned hexDigits, uint32_t (&out)[3]) {
  if (!text) return false;
  std::string_view rest = *text;
  for (int i = 0; i < 3; ++i) {
    size_t slash = rest.find('/');
    // Exactly two slashes: the first two parts must end at one and the last must not, so "1/2" and
    // "1/2/3/4" both fail.
    if ((i < 2) != (slash != std::string_view::npos)) return false;
    std::string_view part = rest.substr(0, slash);
    // Inner blanks are rejected here because both number parsers would trim them.
    if (part.empty() || part.front() == ' ' || part.back() == ' ') return false;
    auto value = hexDigits ? ParseSysfsHex(part, hexDigits) : ParseSysfsDecimal(part);
    // Decimal parts must be bytes: "3/1/2" passes, "256/1/2" fails.
    if (!value || (!hexDigits && *value > 0xFF)) return false;
    out[i] = *value;
    if (slash != std::string_view::npos) rest.remove_prefix(slash + 1);
  }
  return true;
}

bool IsAcpiId(std::string_view id) {
  if (id.size() != 7 && id.size() != 8) return false;
  auto upperAlnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
  const size_t prefix = id.size() - 4;
  for (size_t i = 0; i < id.size(); ++i)
    if (!upperAlnum(id[i]) || (i >= prefix && HexDigit(id[i]) < 0)) return false;
  return true;
}

std::optional<HidId> ParseHidId(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  uint32_t parts[3];
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = i < 2 ? text->find(':', at) : text->size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view part = text->substr(at, end - at);
    // Checked before ParseSysfsHex because that trims blanks and accepts "0x"; here only bare hex
    // digits pass.
    for (char c : part)
      if (HexDigit(c) < 0) return std::nullopt;
    // No number wider than the platform's four digits.
    auto value = ParseSysfsHex(part, 8);
    // "0000046D" gives 0x46D; "0001046D" exceeds 0xFFFF and is rejected.
    if (!value || *value > 0xFFFF) return std::nullopt;
    parts[i] = *value;
    at = end + 1;
  }
  return HidId{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]), static_cast<uint16_t>(parts[2])};
}

bool SysfsBitmapHas(std::string_view text, unsigned bit) {
  text = Trim(text);
  // The whole bitmap is checked first: hexadecimal words of 1 to 16 digits, single blanks between.
  size_t run = 0;
  for (char c : text) {
    if (c == ' ') {
      // A blank at the start or two blanks in a row make the bitmap malformed; the check after the
      // loop catches a trailing blank or empty text.
      if (run == 0) return false;
      run = 0;
    } else if (HexDigit(c) < 0 || ++run > 16) {
      return false;
    }
  }
  if (run == 0) return false;
  // Words from the last (bits 0-63) backwards.
  unsigned word = 0;
  size_t end = text.size();
  while (true) {
    size_t blank = text.rfind(' ', end - 1);
    size_t begin = blank == std::string_view::npos ? 0 : blank + 1;
    std::string_view digits = text.substr(begin, end - begin);
    // Word 0 is the last in the text and holds bits 0-63, word 1 bits 64-127, and so on.
    if (bit / 64 == word) {
      // The digit that holds the bit, counted from the word's end.
      unsigned inWord = bit % 64;
      // Digits missing from a short word are leading zeros, so the bit is unset.
      if (inWord / 4 >= digits.size()) return false;
      // For "120013" and bit 17: digit 4 from the end is '2', and 2 >> 1 & 1 is 1, so set.
      return (HexDigit(digits[digits.size() - 1 - inWord / 4]) >> (inWord % 4)) & 1;
    }
    // A bit beyond the words present reads as unset.
    if (blank == std::string_view::npos) return false;
    end = blank;
    ++word;
  }
}

std::optional<CalendarDate> ParseKernelBuildDate(std::string_view text) {
  // "(YYYY-MM-DD)": Debian's package date.
  for (size_t i = 0; i + 12 <= text.size(); ++i) {
    // Fixed positions "(YYYY-MM-DD)"; the first match with a valid date wins.
    if (text[i] != '(' || text[i + 5] != '-' || text[i + 8] != '-' || text[i + 11] != ')') continue;
    auto year = FixedNumber(text, i + 1, 4), month = FixedNumber(text, i + 6, 2), day = FixedNumber(text, i + 9, 2);
    if (year && month && day && ValidDate(*year, *month, *day))
      return CalendarDate{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month), static_cast<uint8_t>(*day)};
  }
  // "Mon D HH:MM:SS ZONE YYYY": the build's own date, the last such one.
  std::optional<CalendarDate> found;
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    int month = 0;
    for (int m = 0; m < 12; ++m)
      if (text.substr(i, 3) == kMonths[m] && text[i + 3] == ' ') month = m + 1;
    if (month == 0) continue;
    size_t k = i + 4;
    while (k < text.size() && text[k] == ' ') ++k;
    int day = 0;
    size_t digits = 0;
    while (k < text.size() && IsDigit(text[k]) && digits < 2) day = day * 10 + (text[k++] - '0'), ++digits;
    // The day must be followed by a blank, so "Feb 123" fails after reading day 12.
    if (digits == 0 || k >= text.size() || text[k] != ' ') continue;
    // The year is the first four-digit word after the time of day.
    size_t limit = std::min(text.size(), k + 40);
    // For "Thu Feb  1 10:00:00 UTC 2024" the time fields hold no four-digit word, so year 2024 is
    // found.
    for (size_t y = k; y + 4 <= limit; ++y) {
      bool wordStart = text[y - 1] == ' ';
      bool wordEnd = y + 4 == text.size() || !IsDigit(text[y + 4]);
      auto year = FixedNumber(text, y, 4);
      if (wordStart && wordEnd && year) {
        if (ValidDate(*year, month, day))
          found = CalendarDate{static_cast<uint16_t>(*year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
        // The search stops at the first four-digit word even for an invalid date; a later valid
        // match overwrites found, so the last one wins.
        break;
      }
    }
  }
  if (found) return found;
  // "@SECONDS": a reproducible build's timestamp, in UTC.
  size_t at = text.find(" @");
  if (at != std::string_view::npos) {
    size_t k = at + 2, digits = 0;
    long long seconds = 0;
    while (k < text.size() && IsDigit(text[k]) && digits < 12) seconds = seconds * 10 + (text[k++] - '0'), ++digits;
    // A thirteenth digit is left as the next character and rejects the number.
    if (digits > 0 && (k == text.size() || !IsDigit(text[k]))) {
      std::time_t time = static_cast<std::time_t>(seconds);
      std::tm utc{};
      // For example "@1706745600" gives 2024-02-01.
      if (gmtime_r(&time, &utc) && ValidDate(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday))
        return CalendarDate{static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_mon + 1),
                            static_cast<uint8_t>(utc.tm_mday)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> DriverVersionFromText(std::string_view text) {
  std::string parts[4] = {"0", "0", "0", "0"};
  int count = 0;
  for (size_t i = 0; i < text.size() && count < 4;) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    std::string_view run = text.substr(start, std::min<size_t>(i - start, 4));
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    parts[count++] = std::string(run);
  }
  if (count == 0) return std::nullopt;
  return parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
}

bool IsUsableSerial(std::string_view serial) {
  if (serial.empty() || serial.size() > 64) return false;
  for (char c : serial)
    if (c <= ' ' || c >= 0x7F || c == ',' || c == '\\') return false;
  return true;
}

}  // namespace platform
