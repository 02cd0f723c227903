// The INF reader. A file is read in two passes: the first splits it into
// sections of logical lines (comments dropped, continuation lines joined), the
// second turns each line into its key and fields with the [Strings] values
// substituted, so a [Strings] section at the end of the file serves every line.
#include "platform/inf_file.h"

#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/text.h"

namespace platform {
namespace {

// Blanks include 0x1A as well as spaces, tabs and line ends, so that character left in the text
// trims away like a space.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x1A; }

std::u16string_view TrimRight(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string_view TrimLeft(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// A logical line before it is split into key and fields: comment stripped, continuations joined,
// blanks trimmed at both ends, with the number of its first physical line.
struct RawLine {
  std::u16string text;
  uint32_t lineNumber;
};

// Every header with the same name, in any case, adds lines to one RawSection, which keeps the name
// as first written.
struct RawSection {
  std::u16string name;
  std::vector<RawLine> lines;
};

// The part of a physical line before its comment: a ';' outside quotes.
std::u16string_view StripComment(std::u16string_view line) {
  // Quote state flips on every '"', so a doubled "" inside a quoted run flips twice and the run
  // stays quoted; a ';' inside quotes stays part of the text.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    if (line[i] == u';' && !quoted) return line.substr(0, i);
  }
  return line;
}

// Splits text into sections of logical lines; 0 or the setup error number.
uint32_t SplitSections(std::u16string_view text, std::vector<RawSection>& sections) {
  // Upper-cased section name to its index in sections, so repeated headers that differ only in
  // case feed the same section.
  std::unordered_map<std::u16string, size_t> byName;
  RawSection* current = nullptr;
  size_t pos = 0;
  uint32_t lineNumber = 0;
  while (pos < text.size()) {
    // One logical line: physical lines joined while one ends in '\'.
    std::u16string logical;
    uint32_t firstLine = lineNumber + 1;
    bool more = true;
    while (more && pos < text.size()) {
      size_t end = text.find_first_of(u"\r\n", pos);
      if (end == std::u16string_view::npos) end = text.size();
      std::u16string_view physical = text.substr(pos, end - pos);
      pos = end;
      // "\r\n", a lone "\r" and a lone "\n" each end one physical line.
      if (pos < text.size() && text[pos] == u'\r') ++pos;
      if (pos < text.size() && text[pos] == u'\n') ++pos;
      ++lineNumber;
      // The comment is stripped before the continuation test, so a '\' followed by a comment still
      // joins the next line; the '\' is dropped and nothing is put between the parts, so "a,\"
      // then "b" gives "a,b".
      std::u16string_view content = TrimRight(StripComment(physical));
      more = !content.empty() && content.back() == u'\\';
      if (more) content.remove_suffix(1);
      logical.append(content);
    }
    std::u16string_view line = TrimLeft(logical);
    // Blank and comment-only lines vanish here, so they need no section and are never stored as
    // lines.
    if (line.empty()) continue;
    if (line.front() == u'[') {
      // Anything after the first ']' is ignored; a '[' line without any ']' fails the whole file.
      size_t close = line.find(u']');
      if (close == std::u16string_view::npos) return kErrorBadSectionNameLine;
      std::u16string_view name = TrimRight(TrimLeft(line.substr(1, close - 1)));
      // The limit is checked on the trimmed name, so "[ X ]" counts one character.
      if (name.size() > InfFile::kMaxSectionNameChars) return kErrorSectionNameTooLong;
      // The first spelling of a name is kept; a later header in other case reopens that section
      // and appends to it.
      auto [it, added] = byName.emplace(ToUpper(name), sections.size());
      if (added) sections.push_back(RawSection{std::u16string(name), {}});
      current = &sections[it->second];
      continue;
    }
    // A non-blank line before the first header makes the whole file malformed, not just that line.
    if (!current) return kErrorExpectedSectionName;
    current->lines.push_back(RawLine{std::u16string(line), firstLine});
  }
  return 0;
}

// The [Strings] values: the section for the system's language first, then the
// plain one.
class StringTable {
 public:
  void Add(const RawSection& section);
  // Keys are upper-cased both when stored and when looked up, so %strkey% matches in any case.
  const std::u16string* Find(std::u16string_view key) const {
    auto it = values_.find(ToUpper(key));
    return it == values_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::u16string, std::u16string> values_;
};

// Removes quotes from text: a quoted run keeps its blanks, "" inside quotes is
// one quote character.
std::u16string Unquote(std::u16string_view text) {
  // Example: "a ""b"" c" with its outer quotes gives a "b" c; outside quotes a "" pair flips the
  // state twice and adds nothing.
  std::u16string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'"') {
      out += c;
    } else if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
      out += u'"';
      ++i;
    } else {
      quoted = !quoted;
    }
  }
  return out;
}

// The position of the first unquoted `what`, or npos.
size_t FindUnquoted(std::u16string_view text, char16_t what, size_t from = 0) {
  // The scan starts unquoted, so `from` must lie outside quotes; ReadLine only passes the position
  // just after an unquoted comma.
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == u'"') quoted = !quoted;
    if (text[i] == what && !quoted) return i;
  }
  return std::u16string_view::npos;
}

void StringTable::Add(const RawSection& section) {
  for (const auto& line : section.lines) {
    std::u16string_view text = line.text;
    size_t equals = FindUnquoted(text, u'=');
    if (equals == std::u16string_view::npos) continue;
    std::u16string key = Unquote(TrimRight(TrimLeft(text.substr(0, equals))));
    if (key.empty()) continue;
    // The first definition of a key wins; the value is taken whole, commas and all.
    values_.emplace(ToUpper(key), Unquote(TrimRight(TrimLeft(text.substr(equals + 1)))));
  }
}

// One key or field as the setup services hand it out: blanks trimmed outside
// quotes, %strkey% substituted (an unknown key stays as written), %% turned
// into %, quotes removed.
std::u16string ReadToken(std::u16string_view raw, const StringTable& strings) {
  // Trimming happens before the scan, so blanks inside quotes survive while blanks outside quotes
  // at either end go.
  raw = TrimRight(TrimLeft(raw));
  std::u16string out;
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    char16_t c = raw[i];
    if (c == u'"') {
      if (quoted && i + 1 < raw.size() && raw[i + 1] == u'"') {
        out += u'"';
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (c == u'%') {
      // The closing '%' is found without regard to quotes. With Disk = "Install Disk" in
      // [Strings], %Disk% becomes Install Disk, %Other% with no entry stays "%Other%", "100%%"
      // becomes "100%", and a lone '%' with no partner is kept.
      size_t close = raw.find(u'%', i + 1);
      if (close == std::u16string_view::npos) {
        out += c;
        continue;
      }
      std::u16string_view key = raw.substr(i + 1, close - i - 1);
      if (key.empty()) {
        out += u'%';
      } else if (const std::u16string* value = strings.Find(key)) {
        out += *value;
      } else {
        out.append(raw.substr(i, close - i + 1));
      }
      // The substituted value is not scanned again, so quotes or percent signs in it come through
      // as written.
      i = close;
      continue;
    }
    out += c;
  }
  return out;
}

InfLine ReadLine(const RawLine& raw, const StringTable& strings) {
  // Example: CopyFiles = @a.sys, "x,y" gives key "CopyFiles" and fields "@a.sys" and "x,y"; a line
  // with no unquoted '=' has no key and all of its text is fields.
  InfLine line;
  line.lineNumber = raw.lineNumber;
  std::u16string_view text = raw.text;
  // Only the first unquoted '=' splits; later '=' signs stay in the field text.
  size_t equals = FindUnquoted(text, u'=');
  if (equals != std::u16string_view::npos) {
    line.key = ReadToken(text.substr(0, equals), strings);
    text.remove_prefix(equals + 1);
  }
  size_t start = 0;
  while (true) {
    size_t comma = FindUnquoted(text, u',', start);
    // Every comma yields a field even when empty, so "a,,b" gives three fields with an empty
    // middle one.
    line.fields.push_back(ReadToken(text.substr(start, comma == std::u16string_view::npos ? text.npos : comma - start),
                                    strings));
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  // "key =" with nothing after it has no fields, as the services count them.
  if (line.fields.size() == 1 && line.fields[0].empty() && TrimLeft(text).empty()) line.fields.clear();
  return line;
}

// The language section's suffix for the system code page's language.
std::u16string_view LanguageSuffix() {
  // Code pages not listed get the default suffix; Parse matches "STRINGS." plus the suffix against
  // upper-cased section names.
  switch (AnsiCodePage()) {
    case 936: return u"0804";
    case 950: return u"0404";
    case 932: return u"0411";
    case 949: return u"0412";
    case 1251: return u"0419";
    case 1250: return u"0405";
    case 1253: return u"0408";
    default: return u"0409";
  }
}

}  // namespace

std::u16string DecodeInfText(std::string_view bytes) {
  // After the UTF-16LE mark each byte pair is low byte then high byte; the mark itself is not
  // copied and an odd last byte is dropped.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(bytes.substr(3));
  return AnsiToUtf16(bytes);
}

std::optional<InfFile> InfFile::Open(const std::filesystem::path& path, uint32_t* error) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // A size query that fails and a path that is not a regular file, such as a folder, both report
  // file not found.
  if (ec || !std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = kErrorFileNotFound;
    return std::nullopt;
  }
  // The size is checked before reading, so an oversized file is refused without loading it.
  if (size > kMaxFileBytes) {
    if (error) *error = kErrorNotEnoughMemory;
    return std::nullopt;
  }
  std::string bytes;
  if (!ReadFileWhole(path, bytes)) {
    if (error) *error = kErrorFileNotFound;
    return std::nullopt;
  }
  return Parse(bytes, error);
}

std::optional<InfFile> InfFile::Parse(std::string_view bytes, uint32_t* error) {
  auto fail = [error](uint32_t code) -> std::optional<InfFile> {
    if (error) *error = code;
    return std::nullopt;
  };
  // Parse repeats the size limit so callers handing in bytes directly meet the same bound.
  if (bytes.size() > kMaxFileBytes) return fail(kErrorNotEnoughMemory);
  std::vector<RawSection> raw;
  if (uint32_t code = SplitSections(DecodeInfText(bytes), raw)) return fail(code);

  StringTable strings;
  std::u16string languageSection = u"STRINGS." + std::u16string(LanguageSuffix());
  for (const auto& section : raw)
    if (ToUpper(section.name) == languageSection) strings.Add(section);
  for (const auto& section : raw)
    if (EqualsNoCase(section.name, u"Strings")) strings.Add(section);

  InfFile inf;
  inf.sections_.reserve(raw.size());
  for (const auto& section : raw) {
    InfSection read{section.name, {}};
    read.lines.reserve(section.lines.size());
    // Substitution needs the complete table, which is why lines are read only after every section
    // has been split out.
    for (const auto& line : section.lines) read.lines.push_back(ReadLine(line, strings));
    inf.byUpperName_.emplace(ToUpper(section.name), inf.sections_.size());
    inf.sections_.push_back(std::move(read));
  }

  // The signature is compared after substitution, so a %key% there resolves through [Strings]; no
  // [Version] section or no Signature line also fails as wrong style.
  auto signature = inf.Value(u"Version", u"Signature");
  if (!signature || !(EqualsNoCase(*signature, u"$Windows NT$") || EqualsNoCase(*signature, u"$Chicago$") ||
                      EqualsNoCase(*signature, u"$Windows 95$")))
    return fail(kErrorWrongInfStyle);
  if (error) *error = 0;
  return inf;
}

const InfSection* InfFile::Section(std::u16string_view name) const {
  auto it = byUpperName_.find(ToUpper(name));
  return it == byUpperName_.end() ? nullptr : &sections_[it->second];
}

const InfLine* InfFile::FindLine(std::u16string_view section, std::u16string_view key) const {
  const InfSection* found = Section(section);
  if (!found) return nullptr;
  // Lines without a key never match, whatever key is asked for.
  for (const auto& line : found->lines)
    if (line.key && EqualsNoCase(*line.key, key)) return &line;
  return nullptr;
}

std::vector<const InfLine*> InfFile::FindLines(std::u16string_view section, std::u16string_view key) const {
  std::vector<const InfLine*> lines;
  if (const InfSection* found = Section(section))
    for (const auto& line : found->lines)
      if (line.key && EqualsNoCase(*line.key, key)) lines.push_back(&line);
  return lines;
}

std::optional<std::u16string> InfFile::Value(std::u16string_view section, std::u16string_view key,
                                             size_t index) const {
  const InfLine* line = FindLine(section, key);
  if (!line || index >= line->fields.size()) return std::nullopt;
  return line->fields[index];
}

std::u16string DriverVer::DateText() const {
  // No leading zeros: month 3 and day 7 give "3-7-" followed by the year.
  return Utf8ToUtf16(std::to_string(month) + "-" + std::to_string(day) + "-" + std::to_string(year));
}

namespace {

// A decimal number of at most `maxDigits` digits, the whole text.
std::optional<uint16_t> SmallNumber(std::u16string_view text, size_t maxDigits) {
  text = TrimRight(TrimLeft(text));
  // The digit limit keeps the value within uint32 while summing and within uint16 for up to four
  // digits; a sign or an inner blank fails.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<DriverVer> ParseDriverVer(const InfFile& inf, std::u16string_view installSection) {
  // Falls back to [Version] only when the install section is empty or has no DriverVer line; a
  // found line with a bad date gives nothing.
  const InfLine* line = installSection.empty() ? nullptr : inf.FindLine(installSection, u"DriverVer");
  if (!line) line = inf.FindLine(u"Version", u"DriverVer");
  if (!line || line->fields.empty()) return std::nullopt;
  std::u16string_view date = line->fields[0];
  size_t first = date.find(u'/');
  size_t second = first == date.npos ? date.npos : date.find(u'/', first + 1);
  // The date needs two '/'; everything after the second goes to the year, so a third '/' fails as
  // a non-digit.
  if (second == date.npos) return std::nullopt;
  auto month = SmallNumber(date.substr(0, first), 2);
  auto day = SmallNumber(date.substr(first + 1, second - first - 1), 2);
  auto year = SmallNumber(date.substr(second + 1), 4);
  if (!month || !day || !year || *month < 1 || *month > 12 || *day < 1 || *year < 1601) return std::nullopt;
  // February allows 29 here; the leap test below then drops day 29 in other years, so 1900 fails
  // and 2000 passes.
  static constexpr uint8_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
  DriverVer ver{*month, *day, *year, {}};
  // The version text is kept as written apart from trimming; its form is not checked.
  if (line->fields.size() > 1) ver.version = std::u16string(TrimRight(TrimLeft(line->fields[1])));
  return ver;
}

}  // namespace platform
