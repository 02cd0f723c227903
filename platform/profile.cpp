#include "platform/profile.h"

#include <optional>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::string_view kUtf16Bom = "\xFF\xFE";

bool HasLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

std::u16string_view TrimTrailingBlanks(std::u16string_view text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
    text.remove_suffix(1);
  return text;
}

// A value wrapped in matching single or double quotes reads without them.
std::u16string_view Unquote(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

ProfileLine ClassifyLine(std::u16string_view raw, bool& inSection) {
  ProfileLine line;
  line.raw = std::u16string(raw);
  std::u16string_view text = TrimBlanks(raw);
  if (text.empty()) return line;
  if (text.front() == u'[') {
    // The name runs to the last ']', so names holding ']' survive a write.
    size_t close = text.rfind(u']');
    if (close == std::u16string_view::npos) return line;
    line.kind = ProfileLine::Kind::Section;
    line.name = std::u16string(TrimBlanks(text.substr(1, close - 1)));
    inSection = true;
    return line;
  }
  if (!inSection || text.front() == u';') return line;
  size_t equals = text.find(u'=');
  if (equals == std::u16string_view::npos) return line;
  std::u16string_view name = TrimBlanks(text.substr(0, equals));
  if (name.empty()) return line;
  line.kind = ProfileLine::Kind::Entry;
  line.name = std::u16string(name);
  line.value = std::u16string(TrimBlanks(text.substr(equals + 1)));
  return line;
}

// Index of the first section header named `section`, or lines.size().
size_t FindSection(const std::vector<ProfileLine>& lines, std::u16string_view section) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == ProfileLine::Kind::Section && EqualsNoCase(lines[i].name, section)) return i;
  return lines.size();
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<ProfileLine>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != ProfileLine::Kind::Section) ++i;
  return i;
}

bool StorableKey(std::u16string_view key) {
  return !key.empty() && key.front() != u'[' && key.front() != u';' && key.find(u'=') == std::u16string_view::npos &&
         !HasLineBreak(key);
}

ProfileLine MakeEntry(std::u16string_view key, std::u16string_view value) {
  ProfileLine line;
  line.kind = ProfileLine::Kind::Entry;
  line.name = std::u16string(key);
  line.value = std::u16string(TrimBlanks(value));
  line.raw = line.name + u"=" + std::u16string(value);
  return line;
}

// The bytes each line had in an ANSI file; nullopt for lines made or changed
// since, which are encoded from their text. Lines a write leaves alone go back
// byte for byte, even when they hold bytes the code page can't decode.
using LineBytes = std::vector<std::optional<std::string>>;

// Applies edits to the lines and, when given, keeps their bytes in step.
class LineEditor {
 public:
  LineEditor(std::vector<ProfileLine>& lines, LineBytes* bytes) : lines_(lines), bytes_(bytes) {}
  const std::vector<ProfileLine>& lines() const { return lines_; }

  void Insert(size_t at, ProfileLine line) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    if (bytes_) bytes_->insert(bytes_->begin() + static_cast<std::ptrdiff_t>(at), std::nullopt);
  }
  void Replace(size_t at, ProfileLine line) {
    lines_[at] = std::move(line);
    if (bytes_) (*bytes_)[at].reset();
  }
  void Erase(size_t from, size_t to) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.begin() + static_cast<std::ptrdiff_t>(to));
    if (bytes_)
      bytes_->erase(bytes_->begin() + static_cast<std::ptrdiff_t>(from),
                    bytes_->begin() + static_cast<std::ptrdiff_t>(to));
  }

 private:
  std::vector<ProfileLine>& lines_;
  LineBytes* bytes_;
};

bool SetEntry(LineEditor& edit, std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (HasLineBreak(section) || !StorableKey(key) || HasLineBreak(value)) return false;

  const std::vector<ProfileLine>& lines = edit.lines();
  size_t header = FindSection(lines, section);
  if (header == lines.size()) {
    ProfileLine head;
    head.kind = ProfileLine::Kind::Section;
    head.name = std::u16string(section);
    head.raw = u"[" + head.name + u"]";
    edit.Insert(lines.size(), std::move(head));
    edit.Insert(lines.size(), MakeEntry(key, value));
    return true;
  }

  size_t end = SectionEnd(lines, header);
  size_t insertAt = header + 1;  // after the last key, or after the header
  for (size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind != ProfileLine::Kind::Entry) continue;
    if (EqualsNoCase(lines[i].name, key)) {
      // Keep the key's spelling as the file has it.
      edit.Replace(i, MakeEntry(lines[i].name, value));
      return true;
    }
    insertAt = i + 1;
  }
  edit.Insert(insertAt, MakeEntry(key, value));
  return true;
}

bool RemoveEntry(LineEditor& edit, std::u16string_view section, std::u16string_view key) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  const std::vector<ProfileLine>& lines = edit.lines();
  size_t header = FindSection(lines, section);
  if (header == lines.size()) return false;
  bool removed = false;
  for (size_t i = SectionEnd(lines, header); i-- > header + 1;) {
    if (lines[i].kind == ProfileLine::Kind::Entry && EqualsNoCase(lines[i].name, key)) {
      edit.Erase(i, i + 1);
      removed = true;
    }
  }
  return removed;
}

bool RemoveSection(LineEditor& edit, std::u16string_view section) {
  section = TrimBlanks(section);
  const std::vector<ProfileLine>& lines = edit.lines();
  bool removed = false;
  size_t header;
  while ((header = FindSection(lines, section)) != lines.size()) {
    edit.Erase(header, SectionEnd(lines, header));
    removed = true;
  }
  return removed;
}

// Calls `take` with each line of `text`: lines end at LF, and a CR before the
// LF is not part of the line. Splitting ANSI bytes at LF is safe because no
// ANSI code page uses 0x0A as the second byte of a character.
template <typename Char, typename Take>
void ForEachLine(std::basic_string_view<Char> text, Take take) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(Char('\n'), pos);
    size_t next = end == text.npos ? text.size() : end + 1;
    if (end == text.npos) end = text.size();
    std::basic_string_view<Char> raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == Char('\r')) raw.remove_suffix(1);
    take(raw);
    pos = next;
  }
}

// A profile file as read: its lines, and how to write them back.
struct ProfileFile {
  bool exists = false;
  bool unicode = false;  // UTF-16LE with a byte-order mark, else ANSI
  std::vector<ProfileLine> lines;
  LineBytes bytes;  // ANSI files only, one per line
};

std::u16string DecodeUtf16Le(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

std::string EncodeUtf16Le(std::u16string_view text) {
  std::string bytes(kUtf16Bom);
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// False only when the file is there but can't be read: a write must then not
// replace it with a file built from nothing.
bool LoadProfile(const std::filesystem::path& file, ProfileFile& out) {
  out = ProfileFile{};
  std::string bytes;
  if (!ReadFileWhole(file, bytes)) {
    std::error_code ec;
    return !std::filesystem::exists(file, ec) && !ec;
  }
  out.exists = true;
  if (bytes.starts_with(kUtf16Bom)) {
    out.unicode = true;
    out.lines = ParseProfileText(DecodeUtf16Le(std::string_view(bytes).substr(kUtf16Bom.size())));
    return true;
  }
  // Line by line, so that a byte the code page can't decode never joins or
  // splits lines.
  const unsigned codePage = AnsiCodePage();
  bool inSection = false;
  ForEachLine(std::string_view(bytes), [&](std::string_view raw) {
    out.lines.push_back(ClassifyLine(CodePageToUtf16(raw, codePage), inSection));
    out.bytes.emplace_back(std::string(raw));
  });
  return true;
}

std::string EncodeProfile(const ProfileFile& profile) {
  if (profile.unicode) return EncodeUtf16Le(FormatProfileText(profile.lines));
  const unsigned codePage = AnsiCodePage();
  std::string bytes;
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    bytes += profile.bytes[i] ? *profile.bytes[i] : Utf16ToCodePage(profile.lines[i].raw, codePage);
    bytes += "\r\n";
  }
  return bytes;
}

std::vector<ProfileLine> LoadLines(const std::filesystem::path& file) {
  ProfileFile profile;
  LoadProfile(file, profile);
  return std::move(profile.lines);
}

// Read, edit and replace the file whole while holding its lock, so concurrent
// writers of other keys lose nothing. `edit` returns whether anything changed
// and clears `ok` when the edit is refused; `createIfMissing` is false for
// deletions, which never create a file.
template <typename Edit>
bool ModifyProfile(const std::filesystem::path& file, bool createIfMissing, Edit edit) {
  FileLock lock(file);
  if (!lock.Locked()) return false;
  ProfileFile profile;
  if (!LoadProfile(file, profile)) return false;
  if (!profile.exists && !createIfMissing) return true;
  LineEditor editor(profile.lines, profile.unicode ? nullptr : &profile.bytes);
  bool ok = true;
  if (!edit(editor, ok)) return ok;
  return WriteFileWhole(file, EncodeProfile(profile));
}

}  // namespace

std::vector<ProfileLine> ParseProfileText(std::u16string_view text) {
  std::vector<ProfileLine> lines;
  bool inSection = false;
  ForEachLine(text, [&](std::u16string_view raw) { lines.push_back(ClassifyLine(raw, inSection)); });
  return lines;
}

std::u16string FormatProfileText(const std::vector<ProfileLine>& lines) {
  std::u16string text;
  for (const ProfileLine& line : lines) {
    text += line.raw;
    text += u"\r\n";
  }
  return text;
}

const ProfileLine* FindProfileEntry(const std::vector<ProfileLine>& lines, std::u16string_view section,
                                    std::u16string_view key) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  size_t header = FindSection(lines, section);
  if (header == lines.size()) return nullptr;
  size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines[i].kind == ProfileLine::Kind::Entry && EqualsNoCase(lines[i].name, key)) return &lines[i];
  return nullptr;
}

bool SetProfileEntry(std::vector<ProfileLine>& lines, std::u16string_view section, std::u16string_view key,
                     std::u16string_view value) {
  LineEditor edit(lines, nullptr);
  return SetEntry(edit, section, key, value);
}

bool RemoveProfileEntry(std::vector<ProfileLine>& lines, std::u16string_view section, std::u16string_view key) {
  LineEditor edit(lines, nullptr);
  return RemoveEntry(edit, section, key);
}

bool RemoveProfileSection(std::vector<ProfileLine>& lines, std::u16string_view section) {
  LineEditor edit(lines, nullptr);
  return RemoveSection(edit, section);
}

std::u16string GetProfileString(const std::filesystem::path& file, std::u16string_view section,
                                std::u16string_view key, std::u16string_view defaultValue, size_t bufferChars) {
  if (bufferChars == 0) return {};
  std::vector<ProfileLine> lines = LoadLines(file);
  const ProfileLine* entry = FindProfileEntry(lines, section, key);
  std::u16string_view result = entry ? Unquote(entry->value) : TrimTrailingBlanks(defaultValue);
  return std::u16string(result.substr(0, bufferChars - 1));
}

bool WriteProfileIfMissing(const std::filesystem::path& file, const std::vector<ProfileEntry>& entries) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_directory(file, ec)) return true;
  FileLock lock(file);
  if (!lock.Locked()) return false;
  ProfileFile profile;
  if (!LoadProfile(file, profile)) return false;
  if (profile.exists) return true;  // another process made it meanwhile
  LineEditor editor(profile.lines, &profile.bytes);
  for (const ProfileEntry& entry : entries)
    if (!SetEntry(editor, entry.section, entry.key, entry.value)) return false;
  return WriteFileWhole(file, EncodeProfile(profile));
}

std::optional<std::u16string> GetOrSetProfileString(const std::filesystem::path& file, std::u16string_view section,
                                                    std::u16string_view key, size_t bufferChars,
                                                    const std::function<std::u16string()>& make) {
  if (bufferChars == 0) return std::u16string();
  auto valueIn = [&](const std::vector<ProfileLine>& lines) {
    const ProfileLine* entry = FindProfileEntry(lines, section, key);
    return entry ? std::u16string(Unquote(entry->value).substr(0, bufferChars - 1)) : std::u16string();
  };
  // A value once stored is final, so it can be read without the lock (and
  // from a file this process may not write).
  std::u16string value = valueIn(LoadLines(file));
  if (!value.empty()) return value;

  FileLock lock(file);
  if (!lock.Locked()) return std::nullopt;
  ProfileFile profile;
  if (!LoadProfile(file, profile)) return std::nullopt;
  value = valueIn(profile.lines);
  if (!value.empty()) return value;
  value = make();
  if (value.empty()) return value;
  LineEditor editor(profile.lines, profile.unicode ? nullptr : &profile.bytes);
  if (!SetEntry(editor, section, key, value) || !WriteFileWhole(file, EncodeProfile(profile))) return std::nullopt;
  return valueIn(profile.lines);
}

std::vector<std::u16string> GetProfileSectionNames(const std::filesystem::path& file) {
  std::vector<std::u16string> names;
  for (const ProfileLine& line : LoadLines(file)) {
    if (line.kind != ProfileLine::Kind::Section) continue;
    bool seen = false;
    for (const auto& name : names) seen = seen || EqualsNoCase(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::u16string> GetProfileKeys(const std::filesystem::path& file, std::u16string_view section) {
  std::vector<std::u16string> keys;
  std::vector<ProfileLine> lines = LoadLines(file);
  size_t header = FindSection(lines, TrimBlanks(section));
  if (header == lines.size()) return keys;
  size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind != ProfileLine::Kind::Entry) continue;
    bool seen = false;
    for (const auto& key : keys) seen = seen || EqualsNoCase(key, lines[i].name);
    if (!seen) keys.push_back(lines[i].name);
  }
  return keys;
}

bool WriteProfileString(const std::filesystem::path& file, std::u16string_view section, std::u16string_view key,
                        std::u16string_view value) {
  return ModifyProfile(file, true, [&](LineEditor& edit, bool& ok) {
    ok = SetEntry(edit, section, key, value);
    return ok;
  });
}

bool DeleteProfileKey(const std::filesystem::path& file, std::u16string_view section, std::u16string_view key) {
  return ModifyProfile(file, false, [&](LineEditor& edit, bool&) { return RemoveEntry(edit, section, key); });
}

bool DeleteProfileSection(const std::filesystem::path& file, std::u16string_view section) {
  return ModifyProfile(file, false, [&](LineEditor& edit, bool&) { return RemoveSection(edit, section); });
}

}  // namespace platform
