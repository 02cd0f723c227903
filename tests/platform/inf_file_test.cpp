// The INF reader: how lines read (quotes, strings, escapes, continuations,
// comments), which files are refused, and the text encodings it reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/inf_file.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

using platform::InfFile;
using testing_support::TempMachineRoot;

constexpr const char* kVersion = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

// Prefixes kVersion to body. When error is given, it receives the setup error code.
std::optional<InfFile> ParseText(const std::string& body, uint32_t* error = nullptr) {
  return InfFile::Parse(std::string(kVersion) + body, error);
}

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// The fields of a line joined with '|', after its key and '=' when it has one.
std::string Show(const platform::InfLine& line) {
  // A line with no key shows only its fields, so a bare Reboot reads as Reboot, not Reboot=.
  std::string out = line.key ? Utf8(*line.key) + "=" : "";
  for (size_t i = 0; i < line.fields.size(); ++i) out += (i ? "|" : "") + Utf8(line.fields[i]);
  return out;
}

TEST(InfFile, LinesReadAsTheSetupServicesHandThemOut) {
  TempMachineRoot root;
  struct Case {
    const char* name;
    std::string section;  // the lines of [S]
    std::string expected; // its first line, shown
  };
  // Each case's lines sit in [S], ahead of a [Strings] section that defines Name and Percent, and
  // only the first line of [S] is checked. Substitution is a single pass: Percent expands to
  // 100%Name%, and that %Name% is not expanded again. Undefined keys such as %12% or %Missing%
  // stay as written. A trailing backslash joins the next line even with blanks and a comment after
  // it.
  const Case cases[] = {
      {"blanks around keys and fields", "  Key  =  a ,  b  \r\n", "Key=a|b"},
      {"quoted text keeps its blanks and commas", "K = \" a, b \", c\r\n", "K= a, b |c"},
      {"doubled quote inside quotes", "K = \"say \"\"hi\"\"\"\r\n", "K=say \"hi\""},
      {"an '=' inside quotes is no key", "\"a=b\", c\r\n", "a=b|c"},
      {"string substitution", "K = %Name%, x%Name%y\r\n", "K=Maker Inc.|xMaker Inc.y"},
      {"string keys without regard to case", "K = %NAME%\r\n", "K=Maker Inc."},
      {"substitution in a key", "%Name% = Models\r\n", "Maker Inc.=Models"},
      {"substitution inside quotes", "K = \"%Name% (new)\"\r\n", "K=Maker Inc. (new)"},
      {"%% is one percent sign", "K = 100%%, \"%%SystemRoot%%\\x\"\r\n", "K=100%|%SystemRoot%\\x"},
      {"an unknown string key stays as written", "K = %12%\\a.sys, %Missing%\r\n", "K=%12%\\a.sys|%Missing%"},
      {"a lone percent sign", "K = 50% off\r\n", "K=50% off"},
      {"a value with its own percent is not read again", "K = %Percent%\r\n", "K=100%Name%"},
      {"comment after the fields", "K = a, b ; a comment, c\r\n", "K=a|b"},
      {"';' inside quotes is text", "K = \"a;b\" ; comment\r\n", "K=a;b"},
      {"continuation joins the next line", "K = a, \\\r\n    b, \\   ; comment\r\n  c\r\n", "K=a|b|c"},
      {"key with nothing after it", "Reboot\r\nK =\r\n", "Reboot"},
      {"empty fields are kept", "K = a,,c,\r\n", "K=a||c|"},
      {"LF-only line ends", "K = a\nL = b\n", "K=a"},
      {"a comment line before the line", "; only a comment\r\n\r\nK = a\r\n", "K=a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inf = ParseText("[S]\r\n" + c.section +
                         "[Strings]\r\nName = \"Maker Inc.\"\r\nPercent = \"100%Name%\"\r\n");
    ASSERT_TRUE(inf);
    const auto* section = inf->Section(u"s");
    ASSERT_NE(section, nullptr);
    ASSERT_FALSE(section->lines.empty());
    EXPECT_EQ(Show(section->lines[0]), c.expected);
  }
}

TEST(InfFile, SectionsMergeLookupsIgnoreCaseAndLineNumbersCount) {
  TempMachineRoot root;
  auto inf = ParseText(
      "[Models]\r\n"
      "A = one\r\n"
      "[Other]\r\n"
      "X = 1\r\n"
      "[  MODELS ]\r\n"
      "a = two, \\\r\n"
      "    more\r\n"
      "B = three\r\n");
  ASSERT_TRUE(inf);
  // [Models] and [  MODELS ] merge into one section, named as first written; the blanks inside the
  // brackets are trimmed.
  const auto* models = inf->Section(u"models");
  ASSERT_NE(models, nullptr);
  EXPECT_EQ(Utf8(models->name), "Models");
  ASSERT_EQ(models->lines.size(), 3u);
  EXPECT_EQ(models->lines[1].lineNumber, 8u);
  EXPECT_EQ(models->lines[2].lineNumber, 10u);
  // Every line with the key is returned, in file order, across both merged parts.
  auto all = inf->FindLines(u"MODELS", u"A");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Show(*all[1]), "a=two|more");
  EXPECT_EQ(Utf8(inf->Value(u"models", u"b").value()), "three");
  // The index picks a field after the key. b has only field 0, so index 1 gives nothing.
  EXPECT_FALSE(inf->Value(u"models", u"b", 1));
  EXPECT_FALSE(inf->Value(u"missing", u"b"));
  EXPECT_EQ(inf->FindLine(u"Other", u"Y"), nullptr);
}

TEST(InfFile, MalformedFilesGiveTheirSetupErrors) {
  TempMachineRoot root;
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t error;
  };
  // A stray line before any header reports kErrorExpectedSectionName even though [Version] follows
  // it. The thirteen non-text bytes with embedded NULs give the same code.
  const Case cases[] = {
      {"empty file", "", platform::kErrorWrongInfStyle},
      {"no [Version]", "[Manufacturer]\r\nA=B\r\n", platform::kErrorWrongInfStyle},
      {"a Windows 3 style signature", "[Version]\r\nSignature=\"$Windows 3.1$\"\r\n", platform::kErrorWrongInfStyle},
      {"a line outside any section", "Signature=x\r\n[Version]\r\n", platform::kErrorExpectedSectionName},
      {"a section header without its bracket", std::string(kVersion) + "[Models\r\nA=B\r\n",
       platform::kErrorBadSectionNameLine},
      {"a section name of 256 characters", std::string(kVersion) + "[" + std::string(256, 's') + "]\r\n",
       platform::kErrorSectionNameTooLong},
      {"binary data", std::string("\x7f" "ELF\x02\x01\x01\0\0\0[\0", 13), platform::kErrorExpectedSectionName},
      {"too big", std::string(InfFile::kMaxFileBytes + 1, ';'), platform::kErrorNotEnoughMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t error = 0;
    EXPECT_FALSE(InfFile::Parse(c.bytes, &error));
    EXPECT_EQ(error, c.error);
  }
  uint32_t error = 0;
  // 255 characters is the longest section name accepted, one below the failing case above.
  EXPECT_TRUE(ParseText("[" + std::string(255, 's') + "]\r\n", &error));
  EXPECT_EQ(error, 0u);
  // The $chicago$ signature is accepted unquoted, in lower case and with LF line ends.
  EXPECT_TRUE(InfFile::Parse("[version]\nsignature=$chicago$\n"));
}

TEST(InfFile, OpenReadsAnsiAndUtf16FilesAndReportsAMissingOne) {
  TempMachineRoot root;  // no registry: code page 936
  const std::u16string text =
      u"[Version]\r\nSignature=\"$Windows NT$\"\r\nProvider=%P%\r\n[Strings]\r\nP=\"标准系统设备\"\r\n";
  // Builds UTF-16LE by hand: the FF FE byte order mark, then each unit's low byte before its high
  // byte.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  root.WriteFile("utf16.inf", utf16);
  // The same text in code page 936 with no byte order mark, which Open must read as ANSI in the
  // system code page.
  root.WriteFile("ansi.inf", platform::Utf16ToCodePage(text, 936));
  root.WriteFile("utf8.inf", "\xEF\xBB\xBF" + Utf8(text));
  for (const char* name : {"utf16.inf", "ansi.inf", "utf8.inf"}) {
    SCOPED_TRACE(name);
    // Preset to 1 so the check below sees Open set it to 0 on success.
    uint32_t error = 1;
    auto inf = InfFile::Open(root.path() / name, &error);
    ASSERT_TRUE(inf);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(inf->Value(u"Version", u"Provider"), u"标准系统设备");
  }
  uint32_t error = 0;
  EXPECT_FALSE(InfFile::Open(root.path() / "missing.inf", &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  // A folder path fails with the same file-not-found code as a missing file.
  EXPECT_FALSE(InfFile::Open(root.path(), &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
}

TEST(InfFile, AnsiFilesFollowTheSystemCodePage) {
  TempMachineRoot root;
  // With ACP set to 1252 in the registry, the ANSI bytes below must read through code page 1252
  // rather than the default 936.
  root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n\"ACP\"=\"1252\"\r\n");
  auto inf = ParseText("[Strings]\r\nP=\"Soci\xE9t\xE9\"\r\n[S]\r\nK=%P%\r\n");
  ASSERT_TRUE(inf);
  EXPECT_EQ(inf->Value(u"S", u"K"), u"Société");
}

TEST(InfFile, TheLanguageStringsOfTheSystemComeFirst) {
  TempMachineRoot root;  // code page 936: Chinese (PRC), language 0804
  // [Strings.0804] overrides [Strings] key by key: Desc comes from it, Only falls back to
  // [Strings], and [Strings.0407] is not used.
  auto inf = ParseText(
      "[S]\r\nK = %Desc%, %Only%\r\n"
      "[Strings]\r\nDesc = \"Modem\"\r\nOnly = \"plain\"\r\n"
      "[Strings.0804]\r\nDesc = \"Chinese modem\"\r\n"
      "[Strings.0407]\r\nDesc = \"German modem\"\r\n");
  ASSERT_TRUE(inf);
  EXPECT_EQ(Show(*inf->FindLine(u"S", u"K")), "K=Chinese modem|plain");
}

TEST(InfFile, DriverVerDatesAndVersions) {
  TempMachineRoot root;
  struct Case {
    const char* line;
    const char* date;  // null: no DriverVer
    const char* version;
  };
  // A date must be month/day/year and a real calendar day, so 02/29 passes in 2008 and fails in
  // 2007. The version is optional and comes back empty when left out.
  const Case cases[] = {
      {"DriverVer=08/25/2009,5.728.0825.2009", "8-25-2009", "5.728.0825.2009"},
      {"DriverVer = 11/04/2005, 2.1.68.0", "11-4-2005", "2.1.68.0"},
      {"DriverVer=7/1/2001", "7-1-2001", ""},
      {"DriverVer=02/29/2008,1.0", "2-29-2008", "1.0"},
      {"DriverVer=02/29/2007,1.0", nullptr, nullptr},
      {"DriverVer=13/01/2008,1.0", nullptr, nullptr},
      {"DriverVer=2008-07-01,1.0", nullptr, nullptr},
      {"DriverVer=07/01/08x,1.0", nullptr, nullptr},
      {"DriverVer=", nullptr, nullptr},
      {"Provider=x", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto inf = InfFile::Parse(std::string(kVersion) + c.line + "\r\n");
    ASSERT_TRUE(inf);
    auto ver = platform::ParseDriverVer(*inf);
    if (!c.date) {
      EXPECT_FALSE(ver);
      continue;
    }
    ASSERT_TRUE(ver);
    EXPECT_EQ(Utf8(ver->DateText()), c.date);
    EXPECT_EQ(Utf8(ver->version), c.version);
  }
  // An install section's own DriverVer wins over [Version]'s.
  auto inf = InfFile::Parse(std::string(kVersion) + "DriverVer=01/01/2001,1.0\r\n[Inst]\r\nDriverVer=02/02/2002,2.0\r\n");
  ASSERT_TRUE(inf);
  // A section with no DriverVer of its own, even one not in the file, falls back to the one in
  // [Version].
  EXPECT_EQ(platform::ParseDriverVer(*inf, u"Inst")->version, u"2.0");
  EXPECT_EQ(platform::ParseDriverVer(*inf, u"Other")->version, u"1.0");
}

}  // namespace
