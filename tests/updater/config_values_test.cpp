/*
 * Each table row is parsed, compared with its expected value and, on failure, labelled with the
 * input turned into UTF-8. Booleans and numbers read unusable text as false or 0, while dates come
 * back as an empty optional when refused. Each formatter is checked against a known value or
 * against what its parser produced.
 */
#include "updater/config_values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/text.h"

namespace {

using namespace halcor;

std::string U8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

TEST(ConfigValuesTest, Booleans) {
  struct Case {
    const char16_t* text;
    bool value;
  } cases[] = {{u"true", true}, {u"TRUE", true}, {u"True", true}, {u"1", true}, {u"yes", false},
               {u"0", false},   {u"", false},    {u" 1", false},  {u"01", false}};
  // Only "1" and true in the casings listed read as true; "01", a leading space and "yes" read as
  // false.
  for (const auto& c : cases) EXPECT_EQ(ParseBoolean(c.text), c.value) << U8(c.text);
  EXPECT_EQ(FormatBoolean(true), u"1");
  EXPECT_EQ(FormatBoolean(false), u"0");
}

TEST(ConfigValuesTest, UnsignedDecimalsReadAsTheCLibraryDoes) {
  struct Case {
    const char16_t* text;
    int32_t value;
  } cases[] = {
      {u"30", 30},         {u"x", 0},           {u"", 0},           {u"  \t15", 15},
      {u"+15", 15},        {u"15days", 15},     {u"0x10", 0},       {u"-1", -1},
      {u"-5", -5},         {u"4294967295", -1}, {u"4294967296", -1}, {u"99999999999999999999", -1},
      {u"2147483648", INT32_MIN}, {u"- 5", 0},  {u"\u00a05", 0},
  };
  // Read as strtoul would, into 32 bits: leading blanks and a plus sign are skipped, and reading
  // stops at the first non-digit, so "0x10" gives 0. A minus sign wraps around, so -1 stays -1.
  // Anything past 32 bits reads as -1, and 2147483648 becomes INT32_MIN.
  for (const auto& c : cases) EXPECT_EQ(ParseUnsignedDecimal(c.text), c.value) << U8(c.text);
  EXPECT_EQ(FormatDecimal(-1), u"-1");
  EXPECT_EQ(FormatDecimal(30), u"30");
}

TEST(ConfigValuesTest, DateTimesFollowThePatternAndValidity) {
  // The default value shows the written form: zero-padded fields and two spaces between the date
  // and the time.
  const std::u16string fallback = FormatDateTime(DefaultDateTime());
  EXPECT_EQ(fallback, u"2000-01-01  00:00:00");
  struct Case {
    const char16_t* text;
    const char16_t* readsAs;  // null: the value is refused
  } cases[] = {
      {u"2009-6-1 8:5:0", u"2009-06-01  08:05:00"},
      {u"2009-06-01  08:05:00", u"2009-06-01  08:05:00"},
      {u"2009-6-18:5:0", nullptr},  // the day swallows the hour: only five numbers
      {u"2009-6-1\t8:5:0 and more", u"2009-06-01  08:05:00"},
      {u" 2009- 6- 1 8: 5: 0", u"2009-06-01  08:05:00"},
      {u"abc", nullptr},
      {u"", nullptr},
      {u"2009-13-01 00:00:00", nullptr},
      {u"2009-00-01 00:00:00", nullptr},
      {u"2009-06-32 00:00:00", nullptr},
      {u"2009-06-01 24:00:00", nullptr},
      {u"2009-06-01 23:60:00", nullptr},
      {u"2009-06-01 23:59:60", nullptr},
      {u"1899-12-31 00:00:00", nullptr},
      {u"2009-06-01", nullptr},
      {u"2009-06-01T08:05:00", nullptr},
      {u"2009/06/01 08:05:00", nullptr},
      {u"99999999999-01-01 00:00:00", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDateTime(c.text);
    if (!c.readsAs) {
      EXPECT_FALSE(parsed) << U8(c.text);
      continue;
    }
    // ASSERT rather than EXPECT, so an empty optional is never dereferenced on the next line.
    ASSERT_TRUE(parsed) << U8(c.text);
    EXPECT_EQ(FormatDateTime(*parsed), c.readsAs) << U8(c.text);
  }
}

TEST(ConfigValuesTest, VersionsReadAsLeadingDecimalNumbers) {
  struct Case {
    const char16_t* text;
    double value;
  } cases[] = {
      {u"1.10", 1.1}, {u"1.9", 1.9},   {u"2.0.1", 2.0}, {u" 3", 3.0},   {u"v2", 0.0},   {u"", 0.0},
      {u"-1.5", -1.5}, {u"+2", 2.0},   {u".5", 0.5},    {u"5.", 5.0},   {u"1e2", 100.0}, {u"1e", 1.0},
      {u"0x10", 0.0}, {u"inf", 0.0},   {u"nan", 0.0},   {u"1,5", 1.0},  {u"1e999", HUGE_VAL}, {u"1e-999", 0.0},
      {u"-1e999", -HUGE_VAL}, {u"0.001e-99999999999999999999", 0.0}, {u"1e+99999999999999999999", HUGE_VAL},
  };
  // Doubles are compared exactly. A bare "1e" reads as 1; hex, inf and nan read as 0. Overflow
  // gives HUGE_VAL with the input's sign, while underflow gives 0.
  for (const auto& c : cases) EXPECT_EQ(ParseLeadingDouble(c.text), c.value) << U8(c.text);
}

}  // namespace
