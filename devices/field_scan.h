// The fixed-pattern reads the device library makes of registry texts: the
// driver date "MM-DD-YYYY", the driver version "a.b.c.d" and a class GUID in
// registry form. Each reads the way a formatted scan with field widths reads:
// leading blanks skipped, at most `width` characters per field, reading stops
// at the first character that doesn't fit the pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/guid.h"

namespace tessal {

struct CalendarDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
};

// "%02hu-%02hu-%04hu" as month, day, year; fields not read stay 0. The date is
// returned only when it is one the platform's calendar accepts (years 1601 to
// 30827, a real day of a real month); otherwise nothing.
std::optional<CalendarDate> ParseDriverDate(std::u16string_view text);

// "%04hu.%04hu.%04hu.%04hu" into the four 16-bit parts of a 64-bit version,
// most significant first; parts not read are 0. So "6.0.6000.16386" reads as
// 6.0.6000.1638: a part is at most four digits.
uint64_t ParseDriverVersion(std::u16string_view text);

// All eleven fields of "{%08X-%04hX-%04hX-%02hX%02hX-%02hX%02hX%02hX%02hX%02hX%02hX}";
// nothing when any of them can't be read.
std::optional<platform::Guid> ScanGuidText(std::u16string_view text);

// "%04u-%02u-%02u" and "%u.%u.%u.%u".
std::u16string FormatDriverDate(const CalendarDate& date);
std::u16string FormatDriverVersion(uint64_t version);

}  // namespace tessal
