// Profile text from arbitrary bytes: parsing must never crash, formatting and
// parsing again must give the same sections, keys and values, and an edit must
// change exactly the entry it names.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"

namespace {

using platform::ProfileLine;

// Printing the broken rule and aborting makes the fuzzer keep this input as a crash.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "profile_fuzz: %s\n", what);
  abort();
}

// Compares kind, name and value line by line; a difference in line count fails first.
void ExpectSameStructure(const std::vector<ProfileLine>& a, const std::vector<ProfileLine>& b, const char* what) {
  if (a.size() != b.size()) Fail(what);
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].name != b[i].name || a[i].value != b[i].value) Fail(what);
}

// One entry a read can reach, with the value that read returns.
struct Lookup {
  std::u16string section;
  std::u16string key;
  std::u16string value;
};

// Every (section, key) pair a read can reach, with the value it reads.
std::vector<Lookup> Reachable(const std::vector<ProfileLine>& lines) {
  std::vector<Lookup> found;
  std::u16string section;
  bool inSection = false;
  // Entries before the first section header are skipped as unreachable. The value comes from
  // FindProfileEntry, not from the line itself, so a repeated key records what a read returns,
  // once for each occurrence.
  for (const ProfileLine& line : lines) {
    if (line.kind == ProfileLine::Kind::Section) {
      section = line.name;
      inSection = true;
    } else if (line.kind == ProfileLine::Kind::Entry && inSection) {
      const ProfileLine* entry = platform::FindProfileEntry(lines, section, line.name);
      if (entry) found.push_back({section, line.name, entry->value});
    }
  }
  return found;
}

// The private root set as VANTRO_ROOT, removed at exit.
std::filesystem::path g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The ANSI code page comes from the machine root: use an empty one of our own.
  std::string pattern = (std::filesystem::temp_directory_path() / "profile-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  g_root = pattern;
  setenv("VANTRO_ROOT", pattern.c_str(), 1);
  // Removal errors are ignored because the process is already ending.
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The first byte chooses the edit (op % 3: set, remove key, remove section). Then come a section
  // of up to 24 bytes, a key of up to 24 and a value of up to 48, all read as ANSI text, and the
  // remaining bytes are the profile.
  const uint8_t op = input.ConsumeIntegral<uint8_t>();
  const std::u16string section = platform::AnsiToUtf16(input.ConsumeRandomLengthString(24));
  const std::u16string key = platform::AnsiToUtf16(input.ConsumeRandomLengthString(24));
  const std::u16string value = platform::AnsiToUtf16(input.ConsumeRandomLengthString(48));
  const std::u16string text = platform::AnsiToUtf16(input.ConsumeRemainingBytesAsString());

  std::vector<ProfileLine> lines = platform::ParseProfileText(text);
  // Parsing, formatting and parsing again must give the same lines as the first parse.
  ExpectSameStructure(lines, platform::ParseProfileText(platform::FormatProfileText(lines)), "round trip");

  // The reachable entries are taken before the edit, to check later that nothing else changed.
  const std::vector<Lookup> before = Reachable(lines);
  std::vector<ProfileLine> edited = lines;
  bool changed = false;
  switch (op % 3) {
    case 0:
      changed = platform::SetProfileEntry(edited, section, key, value);
      break;
    case 1:
      changed = platform::RemoveProfileEntry(edited, section, key);
      break;
    default:
      changed = platform::RemoveProfileSection(edited, section);
      break;
  }
  // An edit that reports no change must leave every line as it was.
  if (!changed) ExpectSameStructure(lines, edited, "edit that reported no change changed the lines");

  // What an edit produced must survive being written and read back.
  std::vector<ProfileLine> reread = platform::ParseProfileText(platform::FormatProfileText(edited));
  ExpectSameStructure(edited, reread, "round trip after edit");

  // The checks look names up trimmed, so an edit of "  key " is expected to be read back under
  // "key".
  const std::u16string_view s = platform::TrimBlanks(section);
  const std::u16string_view k = platform::TrimBlanks(key);
  const ProfileLine* target = platform::FindProfileEntry(reread, s, k);
  switch (op % 3) {
    case 0:
      // The value is checked only when the set reported a change, and it is compared trimmed.
      if (changed && (!target || target->value != platform::TrimBlanks(value))) Fail("written value not read back");
      break;
    case 1:
      if (target) Fail("removed key still read");
      break;
    default:
      // Section names are compared without case, so "[ABC]" still counts as the removed section
      // "abc".
      for (const ProfileLine& line : reread)
        if (line.kind == ProfileLine::Kind::Section && platform::EqualsNoCase(line.name, s))
          Fail("removed section still present");
      break;
  }

  // Nothing but the named entry (or section) may change.
  for (const Lookup& was : before) {
    // Entries the edit names are skipped: every entry of the section for a section removal (op 2),
    // otherwise only the same key in that section, with names compared without case. Every other
    // entry must read back with its old value.
    const bool sameSection = platform::EqualsNoCase(was.section, s);
    if (sameSection && (op % 3 == 2 || platform::EqualsNoCase(was.key, k))) continue;
    const ProfileLine* now = platform::FindProfileEntry(reread, was.section, was.key);
    if (!now || now->value != was.value) Fail("edit changed another entry");
  }
  return 0;
}
