/*
 * Checks that platform::FormatWide, a printf-style formatter that produces UTF-16 text, handles
 * the conversions messages rely on. It also checks how missing, null or mistyped arguments are
 * printed, and that output is capped at 1024 characters, while FormatWideArgs takes its own cap.
 */
#include "platform/wide_format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

using platform::FormatWide;

// Each row is formatted as the array is built, so every call runs before any comparison; widths
// follow printf rules, e.g. %hd of 70000 keeps 70000 − 65536 = 4464, and %u of -1 gives 2^32 − 1.
TEST(WideFormatTest, ConversionsUsedByMessages) {
  struct Case {
    std::u16string got, expected;
  } cases[] = {
      {FormatWide(u"%s=%d", u"count", -42), u"count=-42"},
      {FormatWide(u"%u %lu", 7u, uint32_t{170393861}), u"7 170393861"},
      {FormatWide(u"%x %X %08X", 255, 255u, 0xBEEFu), u"ff FF 0000BEEF"},
      {FormatWide(u"%02X%02X", uint8_t{0x0A}, uint8_t{0xF}), u"0A0F"},
      {FormatWide(u"%04hu-%02hX", uint16_t{7}, uint16_t{0xAB}), u"0007-AB"},
      {FormatWide(u"[%5d|%-5d|%05d]", 42, 42, -42), u"[   42|42   |-0042]"},
      {FormatWide(u"[%6s|%-6s|%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab|ab    |ab]"},
      {FormatWide(u"100%% %c", char16_t(u'\u8bbe')), u"100% \u8bbe"},
      {FormatWide(u"%d", -1LL), u"-1"},          // an int argument is 32 bits
      {FormatWide(u"%u", -1), u"4294967295"},
      {FormatWide(u"%I64u", uint64_t{1} << 40), u"1099511627776"},
      {FormatWide(u"%hd", 70000), u"4464"},      // h keeps 16 bits
      {FormatWide(u"%#x", 26), u"0x1a"},
      {FormatWide(u"%S", "narrow"), u"narrow"},
      {FormatWide(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {FormatWide(u"%s %d"), u"(null) 0"},       // missing arguments never read past the list
      {FormatWide(u"%d", u"text"), u"0"},        // a wrong argument type prints harmlessly
      {FormatWide(u"%q"), u"q"},
      {FormatWide(u"end%"), u"end"},
  };
  // The expected text is also printed as UTF-8, so a failing row can be told apart in the log.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << platform::Utf16ToUtf8(c.expected);
}

TEST(WideFormatTest, NarrowArgumentsAreReadInTheAnsiCodePage) {
  testing_support::TempMachineRoot root;
  // The machine root exists before the call; the four narrow bytes must come out as exactly two
  // UTF-16 characters.
  EXPECT_EQ(FormatWide(u"%s", "\xce\xb4\xd6\xaa"), u"\u672a\u77e5");
}

TEST(WideFormatTest, OutputIsCutAt1024Characters) {
  std::u16string long1500(1500, u'x');
  EXPECT_EQ(FormatWide(u"%s", long1500).size(), 1024u);
  EXPECT_EQ(FormatWide(u"%2000d", 1).size(), 1024u);
  // With a cap of 10, the 1500-character argument keeps only its first ten characters.
  EXPECT_EQ(platform::FormatWideArgs(u"%s", {long1500}, 10), std::u16string(10, u'x'));
}

}  // namespace
