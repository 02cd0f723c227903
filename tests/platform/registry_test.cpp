/*
 * Exercises the .reg text parser and writer, then the registry calls that read and rewrite a hive
 * file named registry.reg under a temporary machine root. The parsing tests wrap value lines in a
 * fixed header and one key, then compare every RegValue field. The writing tests check exact
 * output and parse it back to an equal RegFile. The RegistryTest cases write hive text, call the
 * query, set and delete functions, and read the file back through Hive(). Paths, root names and
 * value names are matched without case throughout, and failed queries are checked through
 * GetLastError.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/reg_file.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace platform {
namespace {

using namespace std::string_literals;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// Header that ParseBody puts before every test body: the version line and one blank line, both
// ending in CRLF.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Encodes UTF-16 code units low byte first, so u'A' (0x41) gives 41,00. No terminator is added, so
// callers that want one pass a u"...\0"s literal; the s suffix keeps the NUL inside the string's
// length.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Lets parsing tests supply only the key and value lines, without repeating the header.
RegFile ParseBody(std::string_view body) { return ParseRegFile(std::string(kHeader) + std::string(body)); }

// The values of the only key of a parsed body ("[K]" followed by `lines`).
std::vector<RegFileValue> ParseValues(std::string_view lines) {
  // Every line goes under the single key HKLM\K. If the parser yields any other key count, the
  // test is marked failed and an empty list comes back, so a caller's size assertion fails instead
  // of indexing out of range.
  RegFile file = ParseBody("[HKEY_LOCAL_MACHINE\\K]\r\n" + std::string(lines));
  if (file.keys.size() != 1) {
    ADD_FAILURE() << "expected one key, got " << file.keys.size();
    return {};
  }
  return file.keys[0].values;
}

// ---- Parsing ----------------------------------------------------------------

struct ValueCase {
  // One value line, without its line end. The loop below appends CRLF.
  std::string line;
  // Expected stored type. Unknown type numbers are kept as they are through static_cast.
  RegType type;
  // Expected decoded text. The table fills it only for string kinds; for other kinds it stays
  // empty.
  std::u16string text;
  // Expected number. It is non-zero only for a Dword with exactly four data bytes, so hex(4):0a,00
  // expects 0.
  uint32_t dword;
  // Expected raw data. Strings are UTF-16LE with a two-byte terminator, so even "" stores {0, 0}.
  std::vector<uint8_t> bytes;
};

TEST(RegFileParse, ReadsEveryValueKind) {
  // In hex(n) the type number is written in hex, so hex(b) is type 11 (Qword) and hex(ffff0000)
  // keeps 0xFFFF0000. dword: takes one to eight hex digits in either case, so dword:1 stores
  // 1,0,0,0. hex(1) decodes text with or without the terminator bytes.
  const ValueCase cases[] = {
      {R"("v"="text")", RegType::String, u"text", 0, Utf16Bytes(u"text\0"s)},
      {R"("v"="")", RegType::String, u"", 0, {0, 0}},
      {"\"v\"=\"\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x98\x80\"", RegType::String, u"ü中😀", 0, Utf16Bytes(u"ü中😀\0"s)},
      {R"("v"=dword:0000000a)", RegType::Dword, u"", 10, {10, 0, 0, 0}},
      {R"("v"=DWORD:FFFFFFFE)", RegType::Dword, u"", 0xFFFFFFFE, {0xFE, 0xFF, 0xFF, 0xFF}},
      {R"("v"=dword:1)", RegType::Dword, u"", 1, {1, 0, 0, 0}},
      {R"("v"=hex:0a,1b,2c,3d)", RegType::Binary, u"", 0, {0x0a, 0x1b, 0x2c, 0x3d}},
      {R"("v"=hex: A , 1B)", RegType::Binary, u"", 0, {0x0a, 0x1b}},
      {R"("v"=hex:)", RegType::Binary, u"", 0, {}},
      {R"("v"=hex(2):25,00,41,00,25,00,00,00)", RegType::ExpandString, u"%A%", 0, Utf16Bytes(u"%A%\0"s)},
      {R"("v"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00)", RegType::MultiString, u"a\0bc"s, 0,
       Utf16Bytes(u"a\0bc\0\0"s)},
      {R"("v"=hex(b):01,02,03,04,05,06,07,08)", RegType::Qword, u"", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {R"("v"=HEX(B):01)", RegType::Qword, u"", 0, {1}},
      {R"("v"=hex(4):0a,00,00,00)", RegType::Dword, u"", 10, {10, 0, 0, 0}},
      {R"("v"=hex(4):0a,00)", RegType::Dword, u"", 0, {10, 0}},
      {R"("v"=hex(1):41,00,00,00)", RegType::String, u"A", 0, {0x41, 0, 0, 0}},
      {R"("v"=hex(1):41,00)", RegType::String, u"A", 0, {0x41, 0}},
      {R"("v"=hex(0):)", RegType::None, u"", 0, {}},
      {R"("v"=hex(5):00,00,00,0a)", static_cast<RegType>(5), u"", 0, {0, 0, 0, 10}},
      {R"("v"=hex(ffff0000):01)", static_cast<RegType>(0xFFFF0000u), u"", 0, {1}},
      {R"("v" = "spaced")", RegType::String, u"spaced", 0, Utf16Bytes(u"spaced\0"s)},
  };
  for (const auto& c : cases) {
    // Labels any failure with the input line, since all cases share one test.
    SCOPED_TRACE(c.line);
    auto values = ParseValues(c.line + "\r\n");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"v");
    const RegValue& v = values[0].value;
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.dword, c.dword);
    EXPECT_EQ(v.bytes, c.bytes);
  }
}

// FromString adds a two-byte terminator, so "ab" becomes six bytes. FromDword stores the number
// little-endian, so 0x12345678 becomes 78,56,34,12.
TEST(RegFileParse, FactoriesFillEveryField) {
  RegValue s = RegValue::FromString(u"ab");
  EXPECT_EQ(s.type, RegType::String);
  EXPECT_EQ(s.text, u"ab");
  EXPECT_EQ(s.bytes, (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
  RegValue d = RegValue::FromDword(0x12345678);
  EXPECT_EQ(d.type, RegType::Dword);
  EXPECT_EQ(d.dword, 0x12345678u);
  EXPECT_EQ(d.bytes, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  RegValue b = RegValue::FromBinary({1, 2});
  EXPECT_EQ(b.type, RegType::Binary);
  EXPECT_EQ(b.bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(b.text.empty());
}

TEST(RegFileParse, QuotedEscapes) {
  auto values = ParseValues(R"("a\\b\"c"="C:\\dir\\\"x\" \q")"
                            "\r\n");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, u"a\\b\"c");
  // A backslash before anything but '\' or '"' stands for itself.
  EXPECT_EQ(values[0].value.text, u"C:\\dir\\\"x\" \\q");
}

// A trailing backslash joins the next line, and that line's leading spaces and tabs are dropped.
// This works with both CRLF and LF ends. After joining, "e" holds 41,00,00,00, which is the text
// "A", and the following "next" line stays a value of its own.
TEST(RegFileParse, ContinuationLines) {
  auto values = ParseValues(
      "\"b\"=hex:01,02,\\\r\n"
      "    03,04,\\\r\n"
      "\t05\r\n"
      "\"e\"=hex(2):41,00,\\\n"
      "  00,00\n"
      "\"next\"=\"kept\"\r\n");
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].value.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(values[1].value.text, u"A");
  EXPECT_EQ(values[2].value.text, u"kept");
}

TEST(RegFileParse, CommentsAndBlankLines) {
  // LF-only line ends; a comment ending in a backslash does not swallow the next line.
  RegFile file = ParseRegFile(
      "Windows Registry Editor Version 5.00\n"
      "; leading comment\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\K]\n"
      "  ; indented comment\n"
      "; path C:\\\n"
      "\"a\"=\"1\"\n"
      ";\"b\"=\"commented out\"\n"
      "\n"
      "\"c\"=\"3\"\n");
  // The header has no blank line after it, and the commented-out "b" line adds no value, so only
  // "a" and "c" remain.
  ASSERT_EQ(file.keys.size(), 1u);
  ASSERT_EQ(file.keys[0].values.size(), 2u);
  EXPECT_EQ(file.keys[0].values[0].name, u"a");
  EXPECT_EQ(file.keys[0].values[1].name, u"c");
}

TEST(RegFileParse, MalformedLinesAreSkippedAndNeighboursKept) {
  // Each line breaks one rule: dword with no digits, nine digits or a non-hex digit; a hex byte
  // over two digits or an empty item between or after commas; a bad or over-long hex(n); an
  // unterminated string; text after the closing quote; a missing or unquoted name; or an unknown
  // value prefix.
  const std::string bad[] = {
      R"("v"=dword:)",
      R"("v"=dword:123456789)",
      R"("v"=dword:12g4)",
      R"("v"=dword:-1)",
      R"("v"=hex:0a,1g)",
      R"("v"=hex:100)",
      R"("v"=hex:0a,,0b)",
      R"("v"=hex:0a,)",
      R"("v"=hex(2:00)",
      R"("v"=hex(xyz):00)",
      R"("v"=hex(123456789):00)",
      R"("v"=hex()",
      R"("v"="unterminated)",
      R"("v"="ends in escaped quote\")",
      R"("v=1)",
      R"("v"="a" trailing)",
      R"("v"=-)",
      R"("v")",
      R"("v"=text)",
      R"(v="unquoted name")",
      R"(@)",
      R"(@junk="x")",
      R"("v"=str:"x")",
  };
  for (const auto& line : bad) {
    SCOPED_TRACE(line);
    // The bad line sits between two good ones, so the test also proves that a rejected line
    // neither takes a neighbour with it nor joins onto it.
    auto values = ParseValues("\"before\"=\"1\"\r\n" + line + "\r\n\"after\"=\"2\"\r\n");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, u"before");
    EXPECT_EQ(values[1].name, u"after");
  }
}

// The orphan line comes before any key and is dropped. A [-...] deletion line, an unclosed bracket
// and [] each add no key. Their following values are lost rather than attached to Good.
TEST(RegFileParse, BadKeyLinesDropTheirValues) {
  // Values after a key line that does not parse belong to no key, not to the key before it.
  RegFile file = ParseRegFile(
      "\"orphan\"=\"before any key\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Good]\r\n"
      "\"a\"=\"1\"\r\n"
      "[-HKEY_LOCAL_MACHINE\\Deleted]\r\n"
      "\"lost\"=\"1\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Unclosed\r\n"
      "\"lost\"=\"2\"\r\n"
      "[]\r\n"
      "\"lost\"=\"3\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Next]\r\n"
      "\"b\"=\"2\"\r\n");
  ASSERT_EQ(file.keys.size(), 2u);
  EXPECT_EQ(file.keys[0].path, u"HKEY_LOCAL_MACHINE\\Good");
  ASSERT_EQ(file.keys[0].values.size(), 1u);
  EXPECT_EQ(file.keys[0].values[0].name, u"a");
  EXPECT_EQ(file.keys[1].path, u"HKEY_LOCAL_MACHINE\\Next");
  ASSERT_EQ(file.keys[1].values.size(), 1u);
}

TEST(RegFileParse, NamesCompareWithoutCaseAndMerge) {
  // The fourth key line names Software\A again in other case, so its values merge into the first
  // key instead of making a new one. That is why only two keys remain.
  RegFile file = ParseBody(
      "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
      "\"Name\"=\"first\"\r\n"
      "\"x\"=dword:00000001\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\B]\r\n"
      "[hkey_local_machine\\SOFTWARE\\a]\r\n"
      "\"NAME\"=\"second\"\r\n"
      "\"y\"=dword:00000002\r\n");
  ASSERT_EQ(file.keys.size(), 2u);
  // FindKey matches without case and returns a pointer into keys, so the test can compare
  // addresses. When nothing matches it returns nullptr.
  const RegFileKey* a = file.FindKey(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A");
  ASSERT_EQ(a, &file.keys[0]);
  EXPECT_EQ(a->path, u"HKEY_LOCAL_MACHINE\\Software\\A");  // the first spelling
  ASSERT_EQ(a->values.size(), 3u);
  EXPECT_EQ(a->values[0].name, u"Name");
  EXPECT_EQ(a->values[0].value.text, u"second");  // the later line wins
  EXPECT_EQ(a->values[1].name, u"x");
  EXPECT_EQ(a->values[2].name, u"y");
  EXPECT_EQ(file.FindKey(u"HKEY_LOCAL_MACHINE\\Software\\C"), nullptr);
}

TEST(RegFileParse, DefaultValue) {
  // @ and "" both name the default value. The second line therefore replaces the first in place,
  // which leaves two values.
  auto values = ParseValues("@=\"default\"\r\n\"\"=\"same value\"\r\n\"named\"=\"x\"\r\n");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, u"");
  EXPECT_EQ(values[0].value.text, u"same value");
  EXPECT_EQ(values[1].name, u"named");
}

TEST(RegFileParse, Utf16FileWithByteOrderMark) {
  // After the FF FE mark the file is UTF-16LE. dword:00000010 is hex, so it reads as 16, as
  // checked below.
  std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Ü]\r\n"
      u"\"Näme\"=\"ü€😀\"\r\n"
      u"\"n\"=dword:00000010\r\n"
      u"\"lone\xD800\"=\"x\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (uint8_t b : Utf16Bytes(text)) bytes.push_back(static_cast<char>(b));
  RegFile file = ParseRegFile(bytes);
  ASSERT_EQ(file.keys.size(), 1u);
  EXPECT_EQ(file.keys[0].path, u"HKEY_CURRENT_USER\\Software\\Ü");
  ASSERT_EQ(file.keys[0].values.size(), 3u);
  EXPECT_EQ(file.keys[0].values[0].name, u"Näme");
  EXPECT_EQ(file.keys[0].values[0].value, RegValue::FromString(u"ü€😀"));
  EXPECT_EQ(file.keys[0].values[1].value, RegValue::FromDword(16));
  // A lone surrogate can't be written back as UTF-8, so it reads as U+FFFD.
  EXPECT_EQ(file.keys[0].values[2].name, u"lone\uFFFD");
}

TEST(RegFileParse, Utf8ByteOrderMarkIsIgnored) {
  // The UTF-8 mark is skipped. This file also has no version line, yet its key is still read.
  RegFile file = ParseRegFile("\xEF\xBB\xBF[HKEY_LOCAL_MACHINE\\K]\r\n\"a\"=\"1\"\r\n");
  ASSERT_EQ(file.keys.size(), 1u);
  EXPECT_EQ(file.keys[0].path, u"HKEY_LOCAL_MACHINE\\K");
}

// ---- Writing ----------------------------------------------------------------

TEST(RegFileFormat, WritesTheHiveLayout) {
  // Expected layout: the header, then each key's bracket line and values, with one blank line
  // between keys and none after the last. The default value is written as @, and quotes and
  // backslashes are escaped. A DWORD is written as eight lowercase hex digits. Other types use
  // hex(n) with n in lowercase hex, Binary uses plain hex:, and a key with no values keeps its
  // bracket line.
  RegFile file;
  file.keys.push_back({u"HKEY_LOCAL_MACHINE\\A", {{u"", RegValue::FromString(u"d")},
                                                  {u"q\"uo\\te", RegValue::FromString(u"C:\\x \"y\"")},
                                                  {u"n", RegValue::FromDword(0xABCDEF)}}});
  file.keys.push_back({u"HKEY_LOCAL_MACHINE\\B", {{u"b", RegValue::FromBinary({0, 0xFF})},
                                                  {u"e", RegValue::FromRaw(RegType::ExpandString, {'%', 0, 0, 0})},
                                                  {u"q", RegValue::FromRaw(RegType::Qword, {1})}}});
  file.keys.push_back({u"HKEY_LOCAL_MACHINE\\Empty", {}});
  EXPECT_EQ(FormatRegFile(file),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\A]\r\n"
            "@=\"d\"\r\n"
            "\"q\\\"uo\\\\te\"=\"C:\\\\x \\\"y\\\"\"\r\n"
            "\"n\"=dword:00abcdef\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\B]\r\n"
            "\"b\"=hex:00,ff\r\n"
            "\"e\"=hex(2):25,00,00,00\r\n"
            "\"q\"=hex(b):01\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Empty]\r\n");
}

TEST(RegFileFormat, LongHexListsWrap) {
  // 300 bytes at three characters each ("xx,") is about 900 characters, so the writer must wrap
  // with continuation lines.
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  RegFile file;
  file.keys.push_back({u"HKEY_LOCAL_MACHINE\\K", {{u"blob", RegValue::FromBinary(bytes)}}});
  std::string text = FormatRegFile(file);
  size_t lines = 0;
  // end - start is one line's length without its CRLF. Each line must be at most 80 characters,
  // and there must be more than ten lines.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 80u);
    ++lines;
  }
  EXPECT_GT(lines, 10u);
  // The wrapped text must parse back to the same data.
  EXPECT_EQ(ParseRegFile(text), file);
}

TEST(RegFileFormat, RoundTrip) {
  // Thirteen UTF-16 units with no terminator. Such a String can't be written as quoted text and
  // must still come back with the same bytes.
  std::vector<uint8_t> unterminated = Utf16Bytes(u"no terminator");
  RegFile file;
  file.keys.push_back({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor",
                       {
                           {u"", RegValue::FromString(u"default")},
                           {u"text", RegValue::FromString(u"C:\\Program Files\\\"x\"")},
                           {u"unicode ü", RegValue::FromString(u"中文😀")},
                           {u"dword", RegValue::FromDword(0xFFFFFFFF)},
                           {u"binary", RegValue::FromBinary({0, 1, 0xFE, 0xFF})},
                           {u"empty binary", RegValue::FromBinary({})},
                           {u"expand", RegValue::FromRaw(RegType::ExpandString, Utf16Bytes(u"%WINDIR%\0"s))},
                           {u"multi", RegValue::FromRaw(RegType::MultiString, Utf16Bytes(u"a\0b\0\0"s))},
                           {u"qword", RegValue::FromRaw(RegType::Qword, {1, 2, 3, 4, 5, 6, 7, 8})},
                           {u"odd", RegValue::FromRaw(static_cast<RegType>(0x20), {9})},
                           {u"none", RegValue::FromRaw(RegType::None, {})},
                           {u"short dword", RegValue::FromRaw(RegType::Dword, {1, 2})},
                           // Strings that can't be written between quotes go out as hex(1).
                           {u"line break", RegValue::FromString(u"one\r\ntwo\n")},
                           {u"lone surrogate", RegValue::FromString(u"a\xD800")},
                           {u"no terminator", RegValue::FromRaw(RegType::String, unterminated)},
                           {u"embedded nul and cr", RegValue::FromString(u"a\0b\rc"s)},
                           {u"trailing backslash\\", RegValue::FromString(u"C:\\")},
                           {u" blanks ", RegValue::FromString(u"  padded  ")},
                       }});
  // A ']' and leading or trailing blanks inside the key path must survive the bracket line
  // unchanged.
  file.keys.push_back({u"HKEY_CURRENT_USER\\odd]name\\ spaced ", {{u"x", RegValue::FromDword(0)}}});
  file.keys.push_back({u"HKEY_USERS\\empty", {}});
  std::string text = FormatRegFile(file);
  EXPECT_EQ(ParseRegFile(text), file) << text;
}

// ---- The registry over the hive file -----------------------------------------

class RegistryTest : public testing::Test {
 protected:
  // Returns the raw hive text as the registry functions left it.
  std::string Hive() const { return ReadFile(root_.path() / "registry.reg"); }

  // A fresh machine root for each test, so every test starts with no hive file unless it writes
  // one.
  TempMachineRoot root_;
};

// With no hive file, a value query fails and sets error 2. A root key counts as existing while
// keys under it do not, and listing a root gives nothing.
TEST_F(RegistryTest, MissingHiveIsAnEmptyRegistry) {
  EXPECT_FALSE(RegQueryValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\x", u"v"));
  EXPECT_EQ(GetLastError(), 2u);
  EXPECT_FALSE(RegKeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE"));
  EXPECT_TRUE(RegKeyExists(u"HKEY_LOCAL_MACHINE"));
  EXPECT_TRUE(RegEnumSubkeys(u"HKLM").empty());
}

TEST_F(RegistryTest, RootNamesAndAbbreviations) {
  // One key under each of the five roots, each with value "v" holding a tag that identifies the
  // root.
  root_.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Lm]\r\n\"v\"=\"lm\"\r\n"
      "[HKEY_CURRENT_USER\\Software\\Cu]\r\n\"v\"=\"cu\"\r\n"
      "[HKEY_CLASSES_ROOT\\Cr]\r\n\"v\"=\"cr\"\r\n"
      "[HKEY_USERS\\U]\r\n\"v\"=\"u\"\r\n"
      "[HKEY_CURRENT_CONFIG\\Cc]\r\n\"v\"=\"cc\"\r\n");
  // Paths may use the full root name or its short form, in any case and with a trailing backslash.
  // The queries below also ask for "V", which matches "v".
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"HKEY_LOCAL_MACHINE\\Software\\Lm", u"lm"}, {u"HKLM\\software\\LM", u"lm"},
      {u"hklm\\Software\\Lm\\", u"lm"},              {u"HKCU\\Software\\Cu", u"cu"},
      {u"HKEY_CURRENT_USER\\Software\\Cu", u"cu"},  {u"HKCR\\Cr", u"cr"},
      {u"HKU\\U", u"u"},                            {u"HKEY_CURRENT_CONFIG\\Cc", u"cc"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(path));
    EXPECT_EQ(RegQueryString(path, u"V"), expected);
  }
  // A key under the wrong root, or an unknown root prefix, finds nothing.
  EXPECT_FALSE(RegQueryString(u"HKLM\\Software\\Cu", u"v"));
  EXPECT_FALSE(RegQueryString(u"HKXX\\Software\\Lm", u"v"));
  EXPECT_FALSE(RegKeyExists(u"NOTAROOT"));
}

TEST_F(RegistryTest, KeysExistThroughTheirSubkeys) {
  // Only the deepest keys are listed. A and A\B exist only because keys below them are listed, and
  // A\b\E reaches the same A\B.
  root_.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\A\\B\\C]\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\D]\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\b\\E]\r\n"
      "[HKEY_LOCAL_MACHINE\\AB]\r\n");
  EXPECT_TRUE(RegKeyExists(u"HKLM\\A"));
  EXPECT_TRUE(RegKeyExists(u"HKLM\\a\\B"));
  EXPECT_TRUE(RegKeyExists(u"HKLM\\A\\B\\C"));
  EXPECT_FALSE(RegKeyExists(u"HKLM\\A\\B\\C\\D"));
  // Only keys that are listed, or that have a listed key below them, exist. A\C has neither, and
  // the same path under HKCU is separate.
  EXPECT_FALSE(RegKeyExists(u"HKLM\\A\\C"));
  EXPECT_FALSE(RegKeyExists(u"HKCU\\A"));
  // Each direct child is listed once: B appears once even though A\b\E spells it b. AB is not a
  // child of A, because the match stops at a backslash.
  EXPECT_EQ(RegEnumSubkeys(u"HKLM\\A"), (std::vector<std::u16string>{u"B", u"D"}));
  EXPECT_EQ(RegEnumSubkeys(u"HKLM\\A\\B"), (std::vector<std::u16string>{u"C", u"E"}));
  EXPECT_EQ(RegEnumSubkeys(u"HKEY_LOCAL_MACHINE"), (std::vector<std::u16string>{u"A", u"AB"}));
  EXPECT_TRUE(RegEnumSubkeys(u"HKLM\\A\\D").empty());
}

TEST_F(RegistryTest, TypedQueries) {
  root_.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\K]\r\n"
      "@=\"default\"\r\n"
      "\"s\"=\"text\"\r\n"
      "\"e\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"d\"=dword:0000002a\r\n"
      "\"short\"=hex(4):2a,00\r\n"
      "\"b\"=hex:01,02\r\n");
  // RegQueryString takes String and ExpandString values. It returns %A% as stored, without
  // expanding it.
  EXPECT_EQ(RegQueryString(u"HKLM\\K", u""), u"default");
  EXPECT_EQ(RegQueryString(u"HKLM\\K", u"S"), u"text");
  EXPECT_EQ(RegQueryString(u"HKLM\\K", u"e"), u"%A%");
  EXPECT_EQ(RegQueryDword(u"HKLM\\K", u"d"), 42u);
  EXPECT_EQ(RegQueryValue(u"HKLM\\K", u"b"), RegValue::FromBinary({1, 2}));

  // A type mismatch fails with error 1630. RegQueryDword needs a Dword with exactly four data
  // bytes, so "short" fails.
  EXPECT_FALSE(RegQueryString(u"HKLM\\K", u"d"));
  EXPECT_EQ(GetLastError(), 1630u);
  EXPECT_FALSE(RegQueryDword(u"HKLM\\K", u"s"));
  EXPECT_FALSE(RegQueryDword(u"HKLM\\K", u"short"));
  // A missing value fails with error 2, unlike the type mismatch above.
  EXPECT_FALSE(RegQueryDword(u"HKLM\\K", u"missing"));
  EXPECT_EQ(GetLastError(), 2u);
}

TEST_F(RegistryTest, QueryStringSizeLimit) {
  const std::string fits(129, 'x');   // 258 bytes + 2 for the terminator = 260
  const std::string tooLong(130, 'y');
  // Two ASCII values whose UTF-16 sizes with the terminator are 260 and 262 bytes.
  root_.WriteRegistry("[HKEY_LOCAL_MACHINE\\K]\r\n\"fits\"=\"" + fits + "\"\r\n\"long\"=\"" + tooLong + "\"\r\n");
  EXPECT_EQ(RegQueryString(u"HKLM\\K", u"fits"), Utf8ToUtf16(fits));
  // The default capacity is 260 bytes, so the 262-byte value fails with error 234.
  EXPECT_FALSE(RegQueryString(u"HKLM\\K", u"long"));
  EXPECT_EQ(GetLastError(), 234u);
  // The third argument raises the capacity in bytes, and 262 holds the 130 characters plus the
  // terminator.
  EXPECT_EQ(RegQueryString(u"HKLM\\K", u"long", 262), Utf8ToUtf16(tooLong));
}

// A hive with several keys, written in the canonical form so it can be compared byte for byte.
RegFile SampleHive() {
  // The 100-byte blob is long enough to wrap, so the tests below also check that multi-line
  // entries survive a rewrite.
  RegFile file;
  file.keys.push_back({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\First",
                       {{u"a", RegValue::FromString(u"1")}, {u"blob", RegValue::FromBinary(std::vector<uint8_t>(100, 7))}}});
  file.keys.push_back({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Target",
                       {{u"Keep", RegValue::FromDword(5)}, {u"Change", RegValue::FromString(u"old")}}});
  file.keys.push_back({u"HKEY_CURRENT_USER\\Software\\Last",
                       {{u"", RegValue::FromString(u"default")},
                        {u"x", RegValue::FromRaw(RegType::ExpandString, Utf16Bytes(u"%X%\0"s))}}});
  return file;
}

TEST_F(RegistryTest, SetValueKeepsEverythingElse) {
  RegFile expected = SampleHive();
  // The hive is written in exactly the form FormatRegFile produces, so a full byte comparison is
  // possible after the change.
  root_.WriteFile("registry.reg", FormatRegFile(expected));

  // The key path and value name differ in case from the stored ones. The change still lands on
  // Target's "Change", which keeps its stored spelling.
  ASSERT_TRUE(RegSetValue(u"HKLM\\software\\target", u"CHANGE", RegValue::FromString(u"new")));
  ASSERT_TRUE(RegSetValue(u"HKLM\\software\\target", u"added", RegValue::FromDword(9)));
  // The changed value keeps its place and spelling; the new one goes last.
  expected.keys[1].values[1].value = RegValue::FromString(u"new");
  expected.keys[1].values.push_back({u"added", RegValue::FromDword(9)});
  const std::string hive = Hive();
  EXPECT_EQ(hive, FormatRegFile(expected));

  // The other keys' text is untouched, in its original order.
  RegFile others = SampleHive();
  // Drops Target and formats the other two keys. The text from First up to the HKCU key, and the
  // HKCU key to the end, must each appear verbatim in the new hive, in the same order.
  others.keys.erase(others.keys.begin() + 1);
  std::string otherText = FormatRegFile(others);
  size_t first = otherText.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\First]");
  size_t last = otherText.find("\r\n[HKEY_CURRENT_USER");
  size_t firstAt = hive.find(otherText.substr(first, last - first));
  size_t lastAt = hive.find(otherText.substr(last));
  ASSERT_NE(firstAt, std::string::npos);
  ASSERT_NE(lastAt, std::string::npos);
  EXPECT_LT(firstAt, lastAt);
}

TEST_F(RegistryTest, SetValueOnAHandWrittenHiveKeepsOtherValues) {
  // A comment line, a continuation line and a short dword:1 are not in canonical form. The parsed
  // keys are compared instead of the text.
  root_.WriteRegistry(
      "; written by hand\r\n"
      "[HKEY_LOCAL_MACHINE\\A]\r\n"
      "\"long\"=hex:01,02,\\\r\n"
      "  03\r\n"
      "\"s\"=\"x\"\r\n"
      "[HKEY_LOCAL_MACHINE\\B]\r\n"
      "\"v\"=dword:1\r\n");
  RegFile before = ParseRegFile(Hive());
  // Adding "w" to B must leave key A and B's first value "v" equal to what they parsed as before.
  ASSERT_TRUE(RegSetValue(u"HKLM\\B", u"w", RegValue::FromString(u"y")));
  RegFile after = ParseRegFile(Hive());
  ASSERT_EQ(after.keys.size(), 2u);
  EXPECT_EQ(after.keys[0], before.keys[0]);
  ASSERT_EQ(after.keys[1].values.size(), 2u);
  EXPECT_EQ(after.keys[1].values[0], before.keys[1].values[0]);
  EXPECT_EQ(RegQueryString(u"HKLM\\B", u"w"), u"y");
}

TEST_F(RegistryTest, SetValueCreatesTheHiveAndKey) {
  // With no hive file, the call writes a new file holding the header and just this key, as checked
  // below.
  ASSERT_TRUE(RegSetValue(u"HKCU\\Software\\New\\Deep", u"v", RegValue::FromString(u"x")));
  EXPECT_EQ(Hive(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\New\\Deep]\r\n"
            "\"v\"=\"x\"\r\n");
  // The parent key exists only because Deep is below it, and the later query finds the value in
  // any case.
  EXPECT_TRUE(RegKeyExists(u"HKEY_CURRENT_USER\\Software\\New"));
  EXPECT_EQ(RegQueryString(u"HKEY_CURRENT_USER\\software\\new\\deep", u"V"), u"x");
}

TEST_F(RegistryTest, SetValueRejectsNamesAFileLineCannotHold) {
  root_.WriteRegistry("[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"1\"\r\n");
  const std::string before = Hive();
  // A line break in a value name or key path, or an unknown root, is refused, and the file stays
  // byte for byte the same.
  EXPECT_FALSE(RegSetValue(u"HKLM\\K", u"two\nlines", RegValue::FromString(u"x")));
  EXPECT_FALSE(RegSetValue(u"HKLM\\K\nX", u"v", RegValue::FromString(u"x")));
  EXPECT_FALSE(RegSetValue(u"NOTAROOT\\K", u"v", RegValue::FromString(u"x")));
  EXPECT_EQ(Hive(), before);
  // Values keep whatever they hold: a line break in text is stored as hex.
  ASSERT_TRUE(RegSetValue(u"HKLM\\K", u"v", RegValue::FromString(u"two\nlines")));
  EXPECT_EQ(RegQueryString(u"HKLM\\K", u"v"), u"two\nlines");
}

TEST_F(RegistryTest, DeleteValue) {
  root_.WriteRegistry("[HKEY_LOCAL_MACHINE\\K]\r\n\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n");
  // Value names match without case, so "A" removes "a".
  ASSERT_TRUE(RegDeleteValue(u"HKLM\\K", u"A"));
  EXPECT_FALSE(RegQueryValue(u"HKLM\\K", u"a"));
  EXPECT_EQ(RegQueryString(u"HKLM\\K", u"b"), u"2");
  EXPECT_TRUE(RegKeyExists(u"HKLM\\K"));  // the key stays, now with one value
  const std::string before = Hive();
  // Deleting a missing value or a value in a missing key still returns true, and the hive text is
  // left as it was.
  EXPECT_TRUE(RegDeleteValue(u"HKLM\\K", u"missing"));
  EXPECT_TRUE(RegDeleteValue(u"HKLM\\Missing", u"b"));
  EXPECT_EQ(Hive(), before);
}

TEST_F(RegistryTest, DeleteTreeRemovesSubkeysOnly) {
  // Soft\app\Sub\Deeper is spelled in other case but still lies under Soft\App. App2 shares the
  // prefix but is a sibling, and HKCU has its own Soft\App.
  root_.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Soft]\r\n\"keep\"=\"1\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Soft\\App]\r\n\"v\"=\"1\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Soft\\App\\Sub]\r\n\"v\"=\"2\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Soft\\App2]\r\n\"v\"=\"3\"\r\n"
      "[HKEY_LOCAL_MACHINE\\soft\\app\\Sub\\Deeper]\r\n"
      "[HKEY_CURRENT_USER\\Soft\\App]\r\n\"v\"=\"4\"\r\n");
  ASSERT_TRUE(RegDeleteTree(u"HKLM\\SOFT\\APP"));
  EXPECT_FALSE(RegKeyExists(u"HKLM\\Soft\\App"));
  EXPECT_FALSE(RegKeyExists(u"HKLM\\Soft\\App\\Sub"));
  EXPECT_EQ(RegQueryString(u"HKLM\\Soft", u"keep"), u"1");
  EXPECT_EQ(RegQueryString(u"HKLM\\Soft\\App2", u"v"), u"3");
  EXPECT_EQ(RegQueryString(u"HKCU\\Soft\\App", u"v"), u"4");
  // Only Soft, Soft\App2 and HKCU\Soft\App remain.
  EXPECT_EQ(ParseRegFile(Hive()).keys.size(), 3u);

  // Deleting a tree that is already gone succeeds, but a root key is refused and left in place.
  EXPECT_TRUE(RegDeleteTree(u"HKLM\\Soft\\App"));  // already gone
  EXPECT_FALSE(RegDeleteTree(u"HKLM"));            // a root key is never deleted
  EXPECT_TRUE(RegKeyExists(u"HKLM\\Soft"));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Other is written first. The test later checks that the concurrent writes left it unchanged.
  root_.WriteRegistry("[HKEY_LOCAL_MACHINE\\Other]\r\n\"keep\"=\"1\"\r\n");
  constexpr int kWrites = 100;
  // The lambda captures nothing; it can read kWrites because kWrites is constexpr.
  auto writer = [](char16_t prefix) {
    for (int i = 0; i < kWrites; ++i) {
      std::u16string name = prefix + Utf8ToUtf16(std::to_string(i));
      EXPECT_TRUE(RegSetValue(u"HKLM\\Shared", name, RegValue::FromDword(static_cast<uint32_t>(i))));
    }
  };
  // Two threads add distinct values to the same key, and each set rewrites the whole hive file.
  // All 200 values and the Other key must be there afterwards, so no set may overwrite another's
  // change.
  std::thread a(writer, u'a');
  std::thread b(writer, u'b');
  a.join();
  b.join();
  for (char16_t prefix : {u'a', u'b'}) {
    for (int i = 0; i < kWrites; ++i) {
      std::u16string name = prefix + Utf8ToUtf16(std::to_string(i));
      EXPECT_EQ(RegQueryDword(u"HKLM\\Shared", name), static_cast<uint32_t>(i)) << Utf16ToUtf8(name);
    }
  }
  EXPECT_EQ(RegQueryString(u"HKLM\\Other", u"keep"), u"1");
}

}  // namespace
}  // namespace platform
