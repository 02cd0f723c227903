// Private-profile files: the sectioned "key=value" text files of the platform.
// State: the named file itself, in the system ANSI code page (or UTF-16LE when
// it starts with a byte-order mark, and then kept so), rewritten whole (new
// file, then rename) under a file lock at every write. Lines a write does not
// change are written back byte for byte.
//
// Behaviour that files written by other programs rely on: section and key names
// compare without regard to case, the first matching section and key win,
// blanks around names and values are trimmed, a value wrapped in matching
// quotes loses them, a missing file or key reads as the default, and a write
// keeps the order of existing sections and keys and appends new ones at the end
// of their section (new sections at the end of the file).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of `key` in `section`, or `defaultValue` (with trailing blanks
// trimmed) when the file, section or key is missing. Like the platform call
// with a buffer of `bufferChars` characters, the result holds at most
// bufferChars - 1 characters (nothing when bufferChars is 0).
std::u16string GetProfileString(const std::filesystem::path& file, std::u16string_view section,
                                std::u16string_view key, std::u16string_view defaultValue,
                                size_t bufferChars);

// Section names in file order, each once (the first spelling).
std::vector<std::u16string> GetProfileSectionNames(const std::filesystem::path& file);

// Key names of the first matching section, in file order, each once.
std::vector<std::u16string> GetProfileKeys(const std::filesystem::path& file, std::u16string_view section);

// Sets `key` in `section`, creating the file, the section or the key as needed.
// False when the file can't be read or written, or when the names or value
// can't be stored (see SetProfileEntry).
bool WriteProfileString(const std::filesystem::path& file, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value);

// One key of a file written whole at its creation.
struct ProfileEntry {
  std::u16string_view section;
  std::u16string_view key;
  std::u16string_view value;
};

// Creates `file` holding `entries`, in their order, when it does not exist;
// an existing file is left as it is. Decided under the file's lock, so that of
// processes starting at once one creates the file and none overwrites what
// another stored meanwhile. False when the file can't be created.
bool WriteProfileIfMissing(const std::filesystem::path& file, const std::vector<ProfileEntry>& entries);

// The value of `key` in `section` (cut like GetProfileString's). When it is
// missing or empty, `make` gives the value, which is stored and returned; the
// reading and the storing happen under the file's lock, so every concurrent
// caller gets the one value stored first. An empty made value is returned
// without being stored. Nothing when a value had to be stored and couldn't.
std::optional<std::u16string> GetOrSetProfileString(const std::filesystem::path& file, std::u16string_view section,
                                                    std::u16string_view key, size_t bufferChars,
                                                    const std::function<std::u16string()>& make);

// Removes a key, or a whole section with its keys. Removing what is not there
// succeeds. False when the file can't be written.
bool DeleteProfileKey(const std::filesystem::path& file, std::u16string_view section, std::u16string_view key);
bool DeleteProfileSection(const std::filesystem::path& file, std::u16string_view section);

// The parsed form, exposed for tests and fuzzing.
struct ProfileLine {
  enum class Kind { Section, Entry, Other } kind = Kind::Other;
  std::u16string name;   // section name or key, trimmed
  std::u16string value;  // entry value, trimmed (quotes kept)
  std::u16string raw;    // the line as read, for lines kept unchanged on write
};

// Lines split at LF (a CR before it is dropped). Lines before the first section,
// comment lines (first non-blank ';') and lines without '=' are kept as Other.
std::vector<ProfileLine> ParseProfileText(std::u16string_view text);
// Every line's raw text followed by CR LF.
std::u16string FormatProfileText(const std::vector<ProfileLine>& lines);

// Edits of the parsed form; the file functions are built on them.
// The entry found by a read (first matching section, first matching key), or nullptr.
const ProfileLine* FindProfileEntry(const std::vector<ProfileLine>& lines, std::u16string_view section,
                                    std::u16string_view key);
// Sets a value as WriteProfileString does. False, with `lines` unchanged, when
// the names or value can't be stored so that they read back: an empty key, a
// key holding '=' or starting with '[' or ';', or a line break anywhere.
bool SetProfileEntry(std::vector<ProfileLine>& lines, std::u16string_view section, std::u16string_view key,
                     std::u16string_view value);
// Remove every matching key of the first matching section / every matching
// section, so that nothing of what was removed reads back. True when a line went.
bool RemoveProfileEntry(std::vector<ProfileLine>& lines, std::u16string_view section, std::u16string_view key);
bool RemoveProfileSection(std::vector<ProfileLine>& lines, std::u16string_view section);

}  // namespace platform
