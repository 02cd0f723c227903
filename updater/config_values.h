// The value syntax of the update configuration and the server update
// document: booleans, unsigned decimals, date-times and version numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halcor {

// "true" or "1" in any letter case is true; any other present value false.
bool ParseBoolean(std::u16string_view text);
std::u16string FormatBoolean(bool value);

// The C library's unsigned base-10 conversion into a 32-bit int: leading
// white space and one sign accepted, reading stops at the first non-digit,
// no digits give 0, a negative number wraps ("-1" is 4294967295, i.e. -1 as
// int), a value past 32 bits gives 4294967295.
int32_t ParseUnsignedDecimal(std::u16string_view text);
std::u16string FormatDecimal(int32_t value);  // "%d"

// Date-times in local time, written "%Y-%m-%d  %H:%M:%S" (two blanks) and
// read with the pattern "%d-%d-%d %d:%d:%d": all six numbers present, year at
// least 1900, month 1-12, day 1-31, hour 0-23, minute and second 0-59, and
// accepted by the local-time conversion (which decides daylight saving).
// Seconds since 1970-01-01 UTC; nothing when the text does not qualify.
std::optional<int64_t> ParseDateTime(std::u16string_view text);
// Empty when the time can't be expressed in local time.
std::u16string FormatDateTime(int64_t seconds);
// 2000-01-01 00:00:00 local time: the value of an empty or invalid date-time.
int64_t DefaultDateTime();

// The C library's text-to-double conversion as the version comparison uses
// it: the leading decimal number only (white space, sign, digits, one
// decimal point, an exponent), so "1.10" is 1.1 and "2.0.1" is 2.0; no
// number gives 0. Independent of the process's locale.
double ParseLeadingDouble(std::u16string_view text);

}  // namespace halcor
