/*
 * Packs a package's source files into a cabinet through platform::CabinetWriter, and gives a
 * folder a fingerprint text. Both walk the entries sorted by path, so the same folder gives the
 * same file order in the archive and the same fingerprint.
 */
#include "server/package_packer.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/cabinet_writer.h"
#include "platform/file_attributes.h"
#include "platform/text.h"
#include "server/text_util.h"

namespace driver_server {

namespace fs = std::filesystem;

namespace {

std::vector<fs::directory_entry> SortedEntries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::directory_entry> entries;
  // An unreadable folder sets ec and ends the loop with no entries. PackPackageFiles reports that
  // as an error, while FolderFingerprint yields an empty text.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  return entries;
}

bool IsInfName(const std::string& name) {
  // The name needs at least one character before the extension: ".inf" alone does not count, while
  // "a.INF" does.
  return name.size() > 4 && EqualsIgnoreCase(std::string_view(name).substr(name.size() - 4), ".inf");
}

}  // namespace

bool PackPackageFiles(const fs::path& files, const fs::path& archive, std::string& error) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries = SortedEntries(files, ec);
  if (ec) {
    error = "cannot read " + files.string() + ": " + ec.message();
    return false;
  }
  platform::CabinetParameters parameters;
  parameters.threads = 1;  // packing runs inside a request; leave the other cores to the others
  platform::CabinetWriter writer(archive, parameters);
  bool hasInf = false;
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec)) {
      error = name + " in " + files.string() + " is not a plain file";
      return false;
    }
    platform::DosDateTime dateTime;
    uint32_t attributes = 0;
    if (!platform::GetFileLastWriteDosTime(entry.path(), dateTime) ||
        !platform::GetFileAttributes(entry.path(), attributes)) {
      error = "cannot read " + entry.path().string();
      return false;
    }
    // Each name is converted from UTF-8 through UTF-16 to the ANSI code page before it goes into
    // the cabinet. When the writer refuses a file, its own error text is returned.
    if (!writer.AddFile(entry.path(), platform::Utf16ToAnsi(platform::Utf8ToUtf16(name)), dateTime, attributes)) {
      error = writer.Error();
      return false;
    }
    hasInf = hasInf || IsInfName(name);
  }
  // The INF check runs after every file has been added, so a folder without an INF fails before
  // Flush writes the cabinet.
  if (!hasInf) {
    error = files.string() + " holds no INF file";
    return false;
  }
  if (!writer.Flush()) {
    error = writer.Error();
    return false;
  }
  return true;
}

std::string FolderFingerprint(const fs::path& folder) {
  std::ostringstream out;
  std::error_code ec;
  for (const fs::directory_entry& entry : SortedEntries(folder, ec)) {
    std::error_code entryEc;
    // Errors on a single entry are kept in entryEc and ignored, so a text is always produced; an
    // entry that is not a regular file counts as size 0.
    out << entry.path().filename().string() << '|' << (entry.is_regular_file(entryEc) ? entry.file_size(entryEc) : 0)
        << '|' << entry.last_write_time(entryEc).time_since_epoch().count() << '\n';
  }
  return out.str();
}

}  // namespace driver_server
