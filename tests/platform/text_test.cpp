/*
 * Tests the text helpers: UTF-8 and UTF-16 conversion, conversion through the ANSI code page and
 * through explicit code pages, and comparison and case mapping without case. Malformed input is
 * replaced rather than rejected: U+FFFD on the way to UTF-16 and '?' on the way to a code page.
 * The ANSI code page comes from the registry under the machine root, so those tests create a
 * TempMachineRoot first.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

using testing_support::TempMachineRoot;

TEST(TextTest, Utf8RoundTripKeepsEveryPlane) {
  // Covers Latin-1, CJK and an astral character that needs a surrogate pair.
  std::u16string text = u"Ger\u00e4t \u8bbe\u5907 \U0001F5A5 end";
  EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)), text);
  // Each CJK character takes three UTF-8 bytes.
  EXPECT_EQ(platform::Utf16ToUtf8(u"\u8bbe\u5907"), "\xe8\xae\xbe\xe5\xa4\x87");
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"a\xff" "b", u"a\ufffdb"},
      {"\xe8\xae", u"\ufffd\ufffd"},               // cut short at the end
      {"\xc0\xaf", u"\ufffd\ufffd"},               // overlong form
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},     // encoded surrogate
      {"x\xe8" "A", u"x\ufffdA"},                  // lead byte followed by plain text
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.bytes), c.expected) << c.bytes;
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(TextTest, DefaultCodePageIsGbkAndRoundTripsChinese) {
  // The root has no code page value, so 936 is the default.
  TempMachineRoot root;
  EXPECT_EQ(platform::AnsiCodePage(), 936u);
  std::u16string text = u"\u672a\u77e5\u8bbe\u5907 (Unknown device)";  // "unknown device"
  std::string gbk = platform::Utf16ToAnsi(text);
  // The four CJK characters take two bytes each, so the first 8 bytes cover them.
  EXPECT_EQ(gbk.substr(0, 8), "\xce\xb4\xd6\xaa\xc9\xe8\xb1\xb8");
  EXPECT_EQ(platform::AnsiToUtf16(gbk), text);
}

TEST(TextTest, CodePageComesFromTheRegistry) {
  TempMachineRoot root;
  // ACP is read as a string. Here it selects 1252, where é fits in one byte and the CJK character
  // becomes '?'.
  root.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n\"ACP\"=\"1252\"\r\n");
  EXPECT_EQ(platform::AnsiCodePage(), 1252u);
  EXPECT_EQ(platform::Utf16ToAnsi(u"caf\u00e9 \u8bbe"), "caf\xe9 ?");
  EXPECT_EQ(platform::AnsiToUtf16("caf\xe9"), u"caf\u00e9");
}

TEST(TextTest, UnmappableAndInvalidTextIsSubstituted) {
  // The astral character and the lone low surrogate each give one '?'. A lead byte cut short at
  // the end gives U+FFFD.
  EXPECT_EQ(platform::Utf16ToCodePage(u"a\U0001F5A5b", 936), "a?b");
  EXPECT_EQ(platform::Utf16ToCodePage(std::u16string(u"a") + char16_t(0xDC00) + u"b", 936), "a?b");
  EXPECT_EQ(platform::CodePageToUtf16("a\x81", 936), u"a\ufffd");  // lead byte cut short
  EXPECT_EQ(platform::CodePageToUtf16("ok", 65001), u"ok");
}

TEST(TextTest, CaseInsensitiveComparison) {
  struct Case {
    std::u16string a, b;
    int sign;
  } cases[] = {
      {u"SOFTWARE", u"software", 0},
      {u"Stra\u00dfe", u"STRA\u00dfE", 0},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
      {u"\u0434\u0440\u0430\u0439\u0432\u0435\u0440", u"\u0414\u0420\u0410\u0419\u0412\u0415\u0420", 0},
      {u"\uff41", u"\uff21", 0},
      {u"abc", u"abd", -1},
      {u"ab", u"abc", -1},
      {u"b", u"A", 1},
      {u"_", u"a", 1},  // compared upper-cased, so '_' (0x5F) sorts after 'A' (0x41)
  };
  for (const auto& c : cases) {
    int r = platform::CompareNoCase(c.a, c.b);
    // Reduces the result to its sign, since CompareNoCase may return any magnitude.
    EXPECT_EQ((r > 0) - (r < 0), c.sign == 0 ? 0 : c.sign) << platform::Utf16ToUtf8(c.a);
  }
  EXPECT_TRUE(platform::EqualsNoCase(u"HKEY_LOCAL_MACHINE", u"hkey_local_machine"));
  // Case mapping goes beyond ASCII: ÿ and Ÿ, ā and Ā, ё and Ё.
  EXPECT_EQ(platform::ToUpper(u"abc\u00ff\u0101"), u"ABC\u0178\u0100");
  EXPECT_EQ(platform::ToLower(u"ABC\u0178\u0100\u0401"), u"abc\u00ff\u0101\u0451");
  EXPECT_EQ(platform::TrimBlanks(u" \t x y \r\n"), u"x y");
}

}  // namespace
