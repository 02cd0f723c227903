/*
 * Exercises the profile (INI file) functions on files inside a temporary machine root.
 * Table-driven read cases fix the lookup rules: names match without regard to case, the first
 * section and the first key win, blanks are trimmed, matching quotes are stripped and the value is
 * cut to the buffer. Edit cases fix how writes and deletes rewrite the file while keeping the
 * lines they don't touch. Further tests cover listing, refused input, code pages taken from the
 * registry, UTF-16 files and concurrent writers. The concurrency tests depend on a lock file
 * beside the profile to serialise the whole-file read-modify-write.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

using platform::DeleteProfileKey;
using platform::DeleteProfileSection;
using platform::GetProfileKeys;
using platform::GetProfileSectionNames;
using platform::GetProfileString;
using platform::WriteProfileString;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// Widens each ASCII digit to one UTF-16 unit, so 42 gives u"42".
std::u16string Number(int n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Gives each test a fresh temporary machine root with the profile at test.ini. Write and Read work
// on raw bytes so tests can check exact encodings and line endings.
class ProfileTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return root_.path() / "test.ini"; }
  void Write(std::string_view bytes) const { root_.WriteFile("test.ini", bytes); }
  std::string Read() const { return ReadFile(File()); }

  TempMachineRoot root_;
};

struct ReadCase {
  const char* name;
  const char* file;
  const char16_t* section;
  const char16_t* key;
  // The default loses trailing blanks only, so "  def \t " comes back as "  def", and its quotes
  // are kept, unlike those of a stored value.
  const char16_t* defaultValue;
  // Counts a place for the terminator. 4 leaves three characters, so "abcdef" reads as "abc",
  // while 1 and 0 both give an empty result.
  size_t bufferChars;
  const char16_t* expected;
};

// Quotes are stripped before the cut, so in BufferCutsAfterUnquoting a buffer of 3 keeps "ab" and
// not a quote. A header followed by other text still opens its section, while an unclosed header
// line neither opens a section nor ends the current one.
const ReadCase kReadCases[] = {
    {"Exact", "[Main]\r\nName=Value\r\n", u"Main", u"Name", u"def", 256, u"Value"},
    {"NamesIgnoreCase", "[MaIn]\r\nnAmE=Value\r\n", u"mAiN", u"NaMe", u"def", 256, u"Value"},
    {"FirstSectionWins", "[S]\r\nk=first\r\n[s]\r\nk=second\r\nonly=later\r\n", u"S", u"k", u"def", 256, u"first"},
    {"LaterDuplicateSectionNotSearched", "[S]\r\nk=first\r\n[s]\r\nonly=later\r\n", u"S", u"only", u"def", 256,
     u"def"},
    {"FirstKeyWins", "[S]\r\nK=one\r\nk=two\r\n", u"S", u"k", u"def", 256, u"one"},
    {"BlanksTrimmed", "  [ S ]  \r\n \t key  =  some value \t\r\n", u"S", u"key", u"def", 256, u"some value"},
    {"LookupNamesTrimmed", "[S]\r\nkey=v\r\n", u" S ", u"\tkey ", u"def", 256, u"v"},
    {"DoubleQuotesRemoved", "[S]\r\nk=\" padded \"\r\n", u"S", u"k", u"def", 256, u" padded "},
    {"SingleQuotesRemoved", "[S]\r\nk='x'\r\n", u"S", u"k", u"def", 256, u"x"},
    {"EmptyQuotedValue", "[S]\r\nk=\"\"\r\n", u"S", u"k", u"def", 256, u""},
    {"MismatchedQuotesKept", "[S]\r\nk=\"x'\r\n", u"S", u"k", u"def", 256, u"\"x'"},
    {"LoneQuoteKept", "[S]\r\nk=\"\r\n", u"S", u"k", u"def", 256, u"\""},
    {"InnerQuotesKept", "[S]\r\nk=a \"b\" c\r\n", u"S", u"k", u"def", 256, u"a \"b\" c"},
    {"EmptyValueIsNotDefault", "[S]\r\nk=\r\n", u"S", u"k", u"def", 256, u""},
    {"ValueHoldsEquals", "[S]\r\nk=a=b\r\n", u"S", u"k", u"def", 256, u"a=b"},
    {"MissingSection", "[S]\r\nk=v\r\n", u"T", u"k", u"def", 256, u"def"},
    {"MissingKey", "[S]\r\nk=v\r\n", u"S", u"x", u"def", 256, u"def"},
    {"DefaultTrailingBlanksTrimmed", "", u"S", u"k", u"  def \t ", 256, u"  def"},
    {"DefaultQuotesKept", "", u"S", u"k", u"\"d\"", 256, u"\"d\""},
    {"BufferCutsValue", "[S]\r\nk=abcdef\r\n", u"S", u"k", u"def", 4, u"abc"},
    {"BufferExactFit", "[S]\r\nk=abc\r\n", u"S", u"k", u"def", 4, u"abc"},
    {"BufferCutsAfterUnquoting", "[S]\r\nk=\"abcdef\"\r\n", u"S", u"k", u"def", 3, u"ab"},
    {"BufferOfOneIsEmpty", "[S]\r\nk=abc\r\n", u"S", u"k", u"def", 1, u""},
    {"BufferOfZeroIsEmpty", "[S]\r\nk=abc\r\n", u"S", u"k", u"def", 0, u""},
    {"BufferCutsDefault", "", u"S", u"k", u"default", 4, u"def"},
    {"KeyBeforeFirstSectionIgnored", "k=top\r\n[S]\r\nother=1\r\n", u"S", u"k", u"def", 256, u"def"},
    {"LineWithoutEqualsIsNotKey", "[S]\r\nk\r\n", u"S", u"k", u"def", 256, u"def"},
    {"CommentIsNotKey", "[S]\r\n;k=commented\r\n", u"S", u";k", u"def", 256, u"def"},
    {"LfOnlyLines", "[A]\nk=a\n[B]\nk=b\n", u"B", u"k", u"def", 256, u"b"},
    {"NoFinalLineBreak", "[S]\r\nk=last", u"S", u"k", u"def", 256, u"last"},
    {"TextAfterSectionHeader", "[S] trailing\r\nk=v\r\n", u"S", u"k", u"def", 256, u"v"},
    {"UnclosedHeaderStaysInSection", "[S]\r\n[broken\r\nk=v\r\n", u"S", u"k", u"def", 256, u"v"},
    {"EmptyKeyNameIgnored", "[S]\r\n=v\r\n", u"S", u"", u"def", 256, u"def"},
};

class ProfileReadTest : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileReadTest, ReadsValueOrDefault) {
  const ReadCase& c = GetParam();
  // Each case writes its own file first, so no state carries from one case to the next.
  Write(c.file);
  EXPECT_EQ(GetProfileString(File(), c.section, c.key, c.defaultValue, c.bufferChars), std::u16string(c.expected));
}

// The lambda turns each case's name into its test name, so a failure names the rule that broke.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, MissingFileReadsAsDefaultAndListsNothing) {
  // The trailing blank of the default is trimmed here too, even though no file exists.
  EXPECT_EQ(GetProfileString(File(), u"S", u"k", u"fallback ", 256), u"fallback");
  EXPECT_TRUE(GetProfileSectionNames(File()).empty());
  EXPECT_TRUE(GetProfileKeys(File(), u"S").empty());
}

TEST_F(ProfileTest, ListsSectionsAndKeysOnceInFileOrder) {
  Write(
      "k=before\r\n"
      "[Beta]\r\n"
      "Zed=1\r\n"
      "; not=key\r\n"
      "alpha=2\r\n"
      "ZED=3\r\n"
      "no equals\r\n"
      "[alpha]\r\n"
      "x=1\r\n"
      "[BETA]\r\n"
      "later=1\r\n");
  // Each section is listed once by its first spelling, so the later "BETA" folds into "Beta", and
  // the key before any section counts for nothing.
  EXPECT_EQ(GetProfileSectionNames(File()), (std::vector<std::u16string>{u"Beta", u"alpha"}));
  // Keys come from the first Beta section only. "later" from the [BETA] copy is left out, "ZED"
  // repeats "Zed", and the comment and the line without '=' are skipped.
  EXPECT_EQ(GetProfileKeys(File(), u"beta"), (std::vector<std::u16string>{u"Zed", u"alpha"}));
  EXPECT_TRUE(GetProfileKeys(File(), u"missing").empty());
}

enum class Op { Write, DeleteKey, DeleteSection };

// before and after hold raw file bytes, and key and value are nullptr in the cases whose operation
// takes no such argument.
struct EditCase {
  const char* name;
  std::optional<const char*> before;  // nullopt: no file
  Op op;
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;
  std::optional<const char*> after;  // nullopt: still no file
};

// In ReplacesInPlace, "k = old " becomes "k=new", keeping the file's spelling of the key. In
// AppendsKeyAfterLastKeyOfItsSection, z=3 lands right after x=1, ahead of the note and blank line.
// A new section goes at the end of the file. Any rewrite turns LF into CRLF, but a delete that
// finds nothing leaves the bytes as they were.
const EditCase kEditCases[] = {
    {"CreatesFile", std::nullopt, Op::Write, u"S", u"k", u"v", "[S]\r\nk=v\r\n"},
    {"ReplacesInPlaceKeepingEverythingElse",
     "; header comment\r\n\r\n[A]\r\nk = old \r\nother=1\r\n\r\n; about B\r\n[B]\r\nk=b\r\n", Op::Write, u"a", u"K",
     u"new", "; header comment\r\n\r\n[A]\r\nk=new\r\nother=1\r\n\r\n; about B\r\n[B]\r\nk=b\r\n"},
    {"ReplacesOnlyFirstMatchingKey", "[S]\r\nk=1\r\nK=2\r\n", Op::Write, u"S", u"k", u"3", "[S]\r\nk=3\r\nK=2\r\n"},
    {"AppendsKeyAfterLastKeyOfItsSection", "[A]\r\nx=1\r\n; trailing note\r\n\r\n[B]\r\ny=2\r\n", Op::Write, u"A",
     u"z", u"3", "[A]\r\nx=1\r\nz=3\r\n; trailing note\r\n\r\n[B]\r\ny=2\r\n"},
    {"AppendsKeyRightAfterHeaderOfEmptySection", "[A]\r\n\r\n[B]\r\n", Op::Write, u"A", u"k", u"v",
     "[A]\r\nk=v\r\n\r\n[B]\r\n"},
    {"WritesIntoFirstOfDuplicateSections", "[S]\r\na=1\r\n[s]\r\nb=2\r\n", Op::Write, u"S", u"b", u"3",
     "[S]\r\na=1\r\nb=3\r\n[s]\r\nb=2\r\n"},
    {"AppendsSectionAtEnd", "[A]\r\nx=1\r\n\r\n", Op::Write, u"B", u"y", u"2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
    {"KeysBeforeFirstSectionDoNotCount", "k=top\r\n", Op::Write, u"S", u"k", u"v", "k=top\r\n[S]\r\nk=v\r\n"},
    {"RewritesLfAsCrLf", "[S]\nk=1\n", Op::Write, u"S", u"k", u"2", "[S]\r\nk=2\r\n"},
    {"TerminatesLastLine", "[S]\r\nk=1", Op::Write, u"S", u"j", u"2", "[S]\r\nk=1\r\nj=2\r\n"},
    {"WritesValueVerbatim", "", Op::Write, u"S", u"k", u" \"quoted\" ", "[S]\r\nk= \"quoted\" \r\n"},
    {"DeletesKey", "[S]\r\na=1\r\n; note\r\nb=2\r\n", Op::DeleteKey, u"s", u"A", nullptr, "[S]\r\n; note\r\nb=2\r\n"},
    {"DeletesEveryCopyOfKeySoNoneReadsBack", "[S]\r\nk=1\r\nx=0\r\nK=2\r\n", Op::DeleteKey, u"S", u"k", nullptr,
     "[S]\r\nx=0\r\n"},
    {"DeleteMissingKeyLeavesFile", "[S]\n a = 1 \n", Op::DeleteKey, u"S", u"b", nullptr, "[S]\n a = 1 \n"},
    {"DeleteKeyOnMissingFileCreatesNothing", std::nullopt, Op::DeleteKey, u"S", u"k", nullptr, std::nullopt},
    {"DeletesSectionAndItsLines", "; top\r\n[A]\r\nx=1\r\n; a note\r\n[B]\r\ny=2\r\n", Op::DeleteSection, u"a",
     nullptr, nullptr, "; top\r\n[B]\r\ny=2\r\n"},
    {"DeletesEveryCopyOfSection", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n", Op::DeleteSection, u"A", nullptr,
     nullptr, "[B]\r\ny=2\r\n"},
    {"DeleteMissingSectionLeavesFile", "[A]\nx=1", Op::DeleteSection, u"B", nullptr, nullptr, "[A]\nx=1"},
    {"DeleteSectionOnMissingFileCreatesNothing", std::nullopt, Op::DeleteSection, u"S", nullptr, nullptr,
     std::nullopt},
};

class ProfileEditTest : public ProfileTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ProfileEditTest, RewritesFile) {
  const EditCase& c = GetParam();
  if (c.before) Write(*c.before);
  bool ok = false;
  switch (c.op) {
    case Op::Write: ok = WriteProfileString(File(), c.section, c.key, c.value); break;
    case Op::DeleteKey: ok = DeleteProfileKey(File(), c.section, c.key); break;
    case Op::DeleteSection: ok = DeleteProfileSection(File(), c.section); break;
  }
  // Every case reports success, including deletes of a missing key, section or file.
  EXPECT_TRUE(ok);
  // Existence is checked on its own so that deletes on a missing file are seen to create nothing.
  EXPECT_EQ(std::filesystem::exists(File()), c.after.has_value());
  if (c.after) {
    EXPECT_EQ(Read(), *c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileEditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, WrittenValueReadsBack) {
  ASSERT_TRUE(WriteProfileString(File(), u"S", u"k", u"v1"));
  // The second write spells both names in the other case, so it replaces k in [S] rather than
  // adding a section [s].
  ASSERT_TRUE(WriteProfileString(File(), u"s", u"K", u"v2"));
  EXPECT_EQ(GetProfileString(File(), u"S", u"k", u"", 256), u"v2");
  EXPECT_EQ(Read(), "[S]\r\nk=v2\r\n");
}

// Names or values that would not read back as written, or would split into
// other lines of the file, are refused and the file is left as it was.
TEST_F(ProfileTest, RefusesWhatCannotBeStored) {
  const std::string before = "[S]\r\nk=v\r\n";
  Write(before);
  // Each case breaks one rule: an empty or blank key, a key holding '=' or beginning with '[' or
  // ';', or a line break inside the value, key or section.
  struct Bad {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"S", u"", u"v"},           {u"S", u"  ", u"v"},         {u"S", u"a=b", u"v"},
      {u"S", u"[x]", u"v"},        {u"S", u";x", u"v"},         {u"S", u"k", u"line\r\n[T]"},
      {u"S", u"k", u"line\nx=1"},  {u"S", u"a\nb", u"v"},       {u"S\r\n[T]", u"k", u"v"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_FALSE(WriteProfileString(File(), cases[i].section, cases[i].key, cases[i].value)) << "case " << i;
  // The bytes are compared after all nine attempts, so no refused write may leave even a partial
  // change.
  EXPECT_EQ(Read(), before);
}

TEST_F(ProfileTest, WriteFailsWhenFolderIsMissing) {
  // A write does not create folders: it fails and leaves the missing folder absent.
  EXPECT_FALSE(WriteProfileString(root_.path() / "missing" / "test.ini", u"S", u"k", u"v"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "missing"));
}

TEST_F(ProfileTest, ReadsAndWritesGbkByDefault) {
  // "[设置]\r\n名称=中文测试\r\n" in GBK, the default ANSI code page.
  Write("[\xC9\xE8\xD6\xC3]\r\n\xC3\xFB\xB3\xC6=\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\r\n");
  // Lookup names arrive as UTF-16 and match only after the file is decoded with the default code
  // page.
  EXPECT_EQ(GetProfileString(File(), u"设置", u"名称", u"", 256), u"中文测试");
  EXPECT_EQ(GetProfileSectionNames(File()), std::vector<std::u16string>{u"设置"});

  ASSERT_TRUE(WriteProfileString(File(), u"设置", u"键", u"新值"));
  // The new key is encoded in the same code page and appended after the last key of its section.
  EXPECT_EQ(Read(),
            "[\xC9\xE8\xD6\xC3]\r\n\xC3\xFB\xB3\xC6=\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\r\n"
            "\xBC\xFC=\xD0\xC2\xD6\xB5\r\n");
}

// Lines a write does not touch go back byte for byte, even when they hold bytes
// the code page can't decode (here a stray 0xFF and a dangling GBK lead byte).
TEST_F(ProfileTest, KeepsUndecodableBytesOfUntouchedLines) {
  const std::string odd = "; \xFF\xFE odd\r\n[S]\r\nname=\x81\r\nk=1\r\n";
  Write(odd);
  // The first write replaces a line that follows the undecodable ones and the second appends, so
  // both rewrite paths are checked.
  ASSERT_TRUE(WriteProfileString(File(), u"S", u"k", u"2"));
  ASSERT_TRUE(WriteProfileString(File(), u"S", u"new", u"3"));
  EXPECT_EQ(Read(), "; \xFF\xFE odd\r\n[S]\r\nname=\x81\r\nk=2\r\nnew=3\r\n");
}

TEST_F(ProfileTest, UsesCodePageFromRegistry) {
  // Setting ACP in the registry switches the code page used for both reading and writing.
  root_.WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n"
      "\"ACP\"=\"1252\"\r\n");
  Write("[S]\r\nk=caf\xE9\r\n");
  EXPECT_EQ(GetProfileString(File(), u"S", u"k", u"", 256), u"café");
  ASSERT_TRUE(WriteProfileString(File(), u"S", u"j", u"\u00FC"));
  // The written character takes one byte in that code page, not the two it would take in UTF-8.
  EXPECT_EQ(Read(), "[S]\r\nk=caf\xE9\r\nj=\xFC\r\n");
}

TEST_F(ProfileTest, KeepsUtf16FileAsUtf16) {
  // Builds little-endian UTF-16 with a leading byte-order mark, one code unit at a time, so the
  // emoji goes in as its surrogate pair.
  auto utf16 = [](std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  };
  Write(utf16(u"[S]\r\nk=\u0416\U0001F600\r\n"));
  // Names still match without regard to case in a UTF-16 file, and the surrogate pair reads back
  // whole.
  EXPECT_EQ(GetProfileString(File(), u"s", u"K", u"", 256), u"\u0416\U0001F600");

  ASSERT_TRUE(WriteProfileString(File(), u"S", u"j", u"\u00E9"));
  // The rewrite keeps the byte-order mark and UTF-16 rather than falling back to the code page.
  EXPECT_EQ(Read(), utf16(u"[S]\r\nk=\u0416\U0001F600\r\nj=\u00E9\r\n"));
}

// Every write is a read-modify-write of the whole file; the lock must keep two
// writers of different keys from dropping each other's keys.
TEST_F(ProfileTest, ConcurrentWritersOfDifferentKeysLoseNothing) {
  constexpr int kWrites = 200;
  auto writer = [this](char16_t prefix) {
    for (int i = 0; i < kWrites; ++i) {
      std::u16string key = std::u16string(1, prefix) + Number(i);
      // Keys run from a0 to a199 and from b0 to b199, each set to twice its index, so a7 holds 14.
      EXPECT_TRUE(WriteProfileString(File(), u"S", key, Number(i * 2)));
    }
  };
  std::thread a(writer, u'a');
  std::thread b(writer, u'b');
  a.join();
  b.join();

  // 400 keys show that neither writer's rewrite dropped a key the other had added.
  EXPECT_EQ(GetProfileKeys(File(), u"S").size(), 2u * kWrites);
  for (char16_t prefix : {u'a', u'b'})
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(GetProfileString(File(), u"S", std::u16string(1, prefix) + Number(i), u"lost", 64),
                Number(i * 2));
}

// First starts of several processes at once: the file is made once with its
// defaults, and a value missing from it is decided once; every starter reads
// what the first stored, never a value of its own that a later write replaced.
TEST_F(ProfileTest, FirstStartsAtOnceCreateOnceAndAgreeOnTheMadeValue) {
  constexpr int kStarters = 8;
  // id gets an empty default, and an empty value counts as missing for GetOrSetProfileString, so
  // one starter must fill it in.
  const std::vector<platform::ProfileEntry> defaults = {
      {u"server", u"url", u"http://a"}, {u"product", u"code", u"c0de"}, {u"product", u"id", u""}};
  std::vector<std::optional<std::u16string>> seen(kStarters);
  std::vector<std::thread> starters;
  for (int t = 0; t < kStarters; ++t) {
    starters.emplace_back([&, t] {
      EXPECT_TRUE(platform::WriteProfileIfMissing(File(), defaults));
      // Each starter offers a value naming its own index, so the stored value shows which maker
      // won.
      seen[t] = platform::GetOrSetProfileString(File(), u"product", u"id", 64, [t] { return u"made-by-" + Number(t); });
    });
  }
  for (auto& s : starters) s.join();
  ASSERT_TRUE(seen[0].has_value());
  // rfind at position 0 checks that the value begins with "made-by-", meaning it came from some
  // starter's maker.
  EXPECT_EQ(seen[0]->rfind(u"made-by-", 0), 0u);
  for (const auto& value : seen) EXPECT_EQ(value, seen[0]);
  // The defaults appear once, in the order given, with the empty id replaced by the agreed value.
  EXPECT_EQ(Read(), "[server]\r\nurl=http://a\r\n[product]\r\ncode=c0de\r\nid=" +
                        platform::Utf16ToUtf8(*seen[0]) + "\r\n");
}

TEST_F(ProfileTest, GetOrSetKeepsWhatIsThereAndReportsWhatCantBeStored) {
  int made = 0;
  // Counts calls so each case can check whether a value was made.
  auto make = [&] {
    ++made;
    return std::u16string(u"new");
  };
  struct Case {
    const char* name;
    const char* file;          // nullptr: no file
    // A folder at the lock path makes taking the lock fail.
    bool lockIsAFolder;        // the lock can't be taken
    std::optional<std::u16string> value;
    int makes;
  } cases[] = {
      {"missing file", nullptr, false, u"new", 1},
      {"missing key", "[p]\r\nother=1\r\n", false, u"new", 1},
      {"empty value", "[p]\r\nid=\r\n", false, u"new", 1},
      {"quoted empty value", "[p]\r\nid=\"\"\r\n", false, u"new", 1},
      {"value set", "[p]\r\nid=old\r\n", false, u"old", 0},
      // A stored value needs no lock, so a file this process can't write still reads.
      {"value set, no lock", "[p]\r\nid=old\r\n", true, u"old", 0},
      {"value missing, no lock", "[p]\r\n", true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Each case gets a root of its own, since the fixture's root is used after the loop.
    TempMachineRoot root;
    auto file = root.path() / "test.ini";
    if (c.file) root.WriteFile("test.ini", c.file);
    if (c.lockIsAFolder) std::filesystem::create_directory(root.path() / "test.ini.lock");
    made = 0;
    // When a value is needed but the lock can't be taken, the call returns nullopt without calling
    // make.
    EXPECT_EQ(platform::GetOrSetProfileString(file, u"p", u"id", 64, make), c.value) << c.name;
    EXPECT_EQ(made, c.makes) << c.name;
    if (c.value) {
      // Reading back shows that the file holds what was returned, with empty and quoted-empty
      // values replaced.
      EXPECT_EQ(GetProfileString(file, u"p", u"id", u"", 64), *c.value) << c.name;
    }
  }

  // A file that is not one (a folder in its place) can't be created or set.
  std::filesystem::create_directory(File());
  EXPECT_FALSE(platform::WriteProfileIfMissing(File(), {{u"p", u"id", u""}}));
  EXPECT_EQ(platform::GetOrSetProfileString(File(), u"p", u"id", 64, make), std::nullopt);
  // A missing parent folder is not created, so the defaults can't be written there.
  EXPECT_FALSE(platform::WriteProfileIfMissing(root_.path() / "missing-folder" / "x.ini", {{u"p", u"id", u""}}));
}

}  // namespace
