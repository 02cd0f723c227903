// Text: UTF-16 inside the modules; UTF-8 and the system ANSI code page at the edges.
// State: the ANSI code page is the registry value "ACP" under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Nls\CodePage (default 936).
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The system ANSI code page of the current machine root (936 when unset or
// unreadable). Cached per machine root.
unsigned AnsiCodePage();

// Conversions through the ANSI code page. Characters the code page can't hold
// become '?', bytes that are not valid in it become U+FFFD, as the platform's
// own conversions substitute a default character.
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view text);

// The same with an explicit code page (936, 1252, 65001...).
std::string Utf16ToCodePage(std::u16string_view text, unsigned codePage);
std::u16string CodePageToUtf16(std::string_view text, unsigned codePage);

// Case-insensitive comparison of UTF-16 text the way the platform compares
// registry and profile names: code unit by code unit after upper-casing
// (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and full-width letters).
char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);

// Blanks (space, tab, CR, LF) trimmed from both ends.
std::u16string_view TrimBlanks(std::u16string_view text);

}  // namespace platform
