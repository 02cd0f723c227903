/*
 * Works out the file copies an install section asks for: QueueInstallFiles gives one QueueBuilder
 * the install section and then its ".CoInstallers" section, and takes the queue. Each CopyFiles
 * field is either "@name", copied straight into the default folder, or the name of a file-list
 * section whose lines give target and source names. Target folders come from [DestinationDirs]
 * through the fixed dirid table, source paths from SourceDisksFiles and SourceDisksNames with
 * their ".x86" forms preferred. A target path is queued only the first time it appears.
 */
#include "platform/inf_file_queue.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"

namespace platform {
namespace {

struct DirIdEntry {
  int dirid;
  std::u16string_view folder;
};

// A dirid not in this table gives no folder, so a file list aimed at it is skipped.
constexpr DirIdEntry kDirIds[] = {
    {10, u"C:\\Windows"},
    {11, u"C:\\Windows\\system32"},
    {12, u"C:\\Windows\\system32\\drivers"},
    {17, u"C:\\Windows\\inf"},
    {18, u"C:\\Windows\\help"},
    {20, u"C:\\Windows\\Fonts"},
    {23, u"C:\\Windows\\system32\\spool\\drivers\\color"},
    {24, u"C:"},
    {25, u"C:\\Windows"},
    {30, u"C:"},
    {50, u"C:\\Windows\\system"},
    {51, u"C:\\Windows\\system32\\spool"},
    {52, u"C:\\Windows\\system32\\spool\\drivers"},
    {55, u"C:\\Windows\\system32\\spool\\prtprocs"},
    {16422, u"C:\\Program Files"},
    {16427, u"C:\\Program Files\\Common Files"},
};

// Blanks trimmed, then an optional '-' and at most six digits, so the value fits an int; any other
// character fails.
std::optional<int> ParseDirId(std::u16string_view text) {
  text = TrimBlanks(text);
  bool negative = !text.empty() && text[0] == u'-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return negative ? -value : value;
}

// True when every '\'-separated part of a relative path is a plain name.
bool StaysInside(std::u16string_view relative) {
  size_t start = 0;
  // Using <= also checks the part after the last separator; an empty path has one empty part and
  // passes. '/' separates too, so "a/../b" and "D:x" both fail.
  while (start <= relative.size()) {
    size_t end = relative.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = relative.size();
    std::u16string_view part = TrimBlanks(relative.substr(start, end - start));
    if (part == u".." || part == u"." || part.find(u':') != part.npos) return false;
    start = end + 1;
  }
  return true;
}

bool IsPlainName(std::u16string_view name) {
  return !name.empty() && name.find_first_of(u"\\/:") == name.npos && name != u"." && name != u"..";
}

// Joins Windows-style path parts with one '\' between them.
std::u16string JoinPath(std::u16string_view a, std::u16string_view b) {
  // Example: JoinPath("C:\Windows", "\inf/sub\") gives "C:\Windows\inf\sub"; an empty `a` gives
  // `b` alone with no leading separator.
  std::u16string out(a);
  while (!b.empty() && (b.front() == u'\\' || b.front() == u'/')) b.remove_prefix(1);
  while (!b.empty() && (b.back() == u'\\' || b.back() == u'/')) b.remove_suffix(1);
  if (b.empty()) return out;
  if (!out.empty() && out.back() != u'\\') out += u'\\';
  for (char16_t c : b) out += c == u'/' ? u'\\' : c;
  return out;
}

// The target folder a [DestinationDirs] line names.
std::optional<std::u16string> DestinationFolder(const InfLine& line) {
  auto dirid = ParseDirId(line.Field(0));
  if (!dirid) return std::nullopt;
  std::u16string_view subfolder = TrimBlanks(line.Field(1));
  if (*dirid == kDirIdAbsolute) {
    // Only a whole path on the machine's drive can be placed.
    if (subfolder.size() < 3 || (subfolder[0] != u'C' && subfolder[0] != u'c') || subfolder[1] != u':') return std::nullopt;
    if (!StaysInside(subfolder.substr(3))) return std::nullopt;
    return JoinPath(u"C:", subfolder.substr(3));
  }
  auto folder = DirIdFolder(*dirid);
  // A relative subfolder containing "..", "." or ':' refuses the whole line.
  if (!folder || !StaysInside(subfolder)) return std::nullopt;
  return JoinPath(*folder, subfolder);
}

// The lines of a section by key (upper-cased; the first line of a key wins),
// so that a long file list costs one lookup per file.
class KeyIndex {
 public:
  // Called for the x86 section before the plain one; emplace keeps the first line of a key, so the
  // x86 entry wins.
  void Add(const InfFile& inf, std::u16string_view section) {
    if (const InfSection* found = inf.Section(section))
      for (const auto& line : found->lines)
        if (line.key) lines_.emplace(ToUpper(*line.key), &line);
  }
  const InfLine* Find(std::u16string_view key) const {
    auto it = lines_.find(ToUpper(key));
    return it == lines_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::u16string, const InfLine*> lines_;
};

class QueueBuilder {
 public:
  explicit QueueBuilder(const InfFile& inf) : inf_(inf) {
    // A DefaultDestDir line that can't be placed leaves no default folder rather than system32, so
    // "@" entries and lists without their own line are skipped.
    if (const InfLine* line = inf.FindLine(u"DestinationDirs", u"DefaultDestDir")) defaultFolder_ = DestinationFolder(*line);
    else defaultFolder_ = DirIdFolder(kDirIdSystem32);
    destinations_.Add(inf, u"DestinationDirs");
    // The x86 lists first: their entries win over the plain ones.
    sourceFiles_.Add(inf, u"SourceDisksFiles.x86");
    sourceFiles_.Add(inf, u"SourceDisksFiles");
    sourceDisks_.Add(inf, u"SourceDisksNames.x86");
    sourceDisks_.Add(inf, u"SourceDisksNames");
  }

  void AddSection(std::u16string_view section) {
    for (const InfLine* line : inf_.FindLines(section, u"CopyFiles")) {
      for (const auto& field : line->fields) {
        std::u16string_view entry = TrimBlanks(field);
        if (entry.empty()) continue;
        // "@name" copies one file under the same name into the default folder, with no file list.
        if (entry.front() == u'@') {
          if (defaultFolder_) Add(*defaultFolder_, entry.substr(1), entry.substr(1));
          continue;
        }
        // Any other field names a file-list section; a list with no such section is skipped
        // quietly.
        AddFileList(entry);
      }
    }
  }

  std::vector<QueuedCopy> Take() { return std::move(queue_); }

 private:
  void AddFileList(std::u16string_view list) {
    const InfSection* files = inf_.Section(list);
    if (!files) return;
    std::optional<std::u16string> folder = defaultFolder_;
    // The list's own [DestinationDirs] line replaces the default; if that line can't be placed,
    // the whole list is skipped.
    if (const InfLine* line = destinations_.Find(list)) folder = DestinationFolder(*line);
    if (!folder) return;
    for (const auto& line : files->lines) {
      if (line.key) continue;  // file lists hold names only
      std::u16string_view target = TrimBlanks(line.Field(0));
      std::u16string_view source = TrimBlanks(line.Field(1));
      // Field 0 is the target name and field 1 an optional source name, so "new.sys,old.sys"
      // copies old.sys as new.sys.
      Add(*folder, target, source.empty() ? target : source);
    }
  }

  void Add(std::u16string_view folder, std::u16string_view target, std::u16string_view source) {
    target = TrimBlanks(target);
    source = TrimBlanks(source);
    if (!IsPlainName(target) || !IsPlainName(source)) return;
    QueuedCopy copy;
    copy.targetPath = JoinPath(folder, target);
    // Duplicates are compared on the upper-cased full path; the first one queued wins, so
    // install-section entries beat co-installer ones.
    if (!targets_.insert(ToUpper(copy.targetPath)).second) return;
    copy.sourceName = std::u16string(source);
    copy.sourcePath = SourcePath(source);
    queue_.push_back(std::move(copy));
  }

  // disk path \ subfolder \ name, from the x86 source lists first.
  std::u16string SourcePath(std::u16string_view name) const {
    // A file missing from the source lists is expected at its bare name. With "a.sys = 1,sub" and
    // disk line "1 = d,,,disk1" the result is "disk1\sub\a.sys"; a part failing StaysInside is
    // left out, and the copy is kept.
    const InfLine* line = sourceFiles_.Find(name);
    if (!line) return std::u16string(name);
    std::u16string path;
    std::u16string_view disk = TrimBlanks(line->Field(0));
    if (!disk.empty()) {
      const InfLine* diskLine = sourceDisks_.Find(disk);
      if (diskLine && StaysInside(diskLine->Field(3))) path = JoinPath(path, diskLine->Field(3));
    }
    if (StaysInside(line->Field(1))) path = JoinPath(path, line->Field(1));
    return JoinPath(path, name);
  }

  const InfFile& inf_;
  std::optional<std::u16string> defaultFolder_;
  KeyIndex destinations_;
  KeyIndex sourceFiles_;
  KeyIndex sourceDisks_;
  std::vector<QueuedCopy> queue_;
  std::unordered_set<std::u16string> targets_;  // upper-cased, each target once
};

}  // namespace

std::optional<std::u16string> DirIdFolder(int dirid) {
  for (const auto& entry : kDirIds)
    if (entry.dirid == dirid) return std::u16string(entry.folder);
  return std::nullopt;
}

std::vector<QueuedCopy> QueueInstallFiles(const InfFile& inf, std::u16string_view installSection) {
  QueueBuilder builder(inf);
  builder.AddSection(installSection);
  // Read second, so a target the install section already queued is dropped here.
  builder.AddSection(std::u16string(installSection) + u".CoInstallers");
  return builder.Take();
}

}  // namespace platform
