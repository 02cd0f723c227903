// vantro-cab: the cabinet writer and reader from the command line.
//   vantro-cab c ARCHIVE FILE...   write FILE... into ARCHIVE (stored under their file names)
//   vantro-cab x ARCHIVE FOLDER    unpack every file of ARCHIVE into FOLDER
//   vantro-cab l ARCHIVE           list ARCHIVE's files
// Exit status 0 on success, 1 when the operation fails, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cabinet_reader.h"
#include "platform/cabinet_writer.h"
#include "platform/file_attributes.h"
#include "platform/text.h"

namespace {

// Prints to stderr and returns 2, so callers can return its result as the exit status.
int Usage() {
  std::fputs(
      "usage: vantro-cab c ARCHIVE FILE...   write the files into a new cabinet\n"
      "       vantro-cab x ARCHIVE FOLDER    unpack every file into FOLDER\n"
      "       vantro-cab l ARCHIVE           list the files of a cabinet\n"
      "Files are stored under their own names, with their last-write time and their\n"
      "read-only, hidden, system and archive attributes, compressed with MSZIP.\n",
      stderr);
  return 2;
}

// Each file's last-write time and attributes are read before it is added. The first file that
// can't be read or added ends with status 1, and the archive is only written by Flush after the
// loop.
int Create(const std::filesystem::path& archive, const std::vector<std::string>& files) {
  platform::CabinetWriter writer(archive);
  for (const std::string& file : files) {
    std::filesystem::path source(file);
    platform::DosDateTime dateTime;
    uint32_t attributes = 0;
    if (!platform::GetFileLastWriteDosTime(source, dateTime) || !platform::GetFileAttributes(source, attributes)) {
      std::fprintf(stderr, "vantro-cab: cannot read '%s'\n", file.c_str());
      return 1;
    }
    // Only the bare file name is stored, converted from UTF-8 through UTF-16 to the ANSI code
    // page. Two files with equal names from different folders therefore reach the writer under the
    // same name.
    std::string name = platform::Utf16ToAnsi(platform::Utf8ToUtf16(source.filename().string()));
    if (!writer.AddFile(source, name, dateTime, attributes)) {
      std::fprintf(stderr, "vantro-cab: %s\n", writer.Error().c_str());
      return 1;
    }
  }
  if (!writer.Flush()) {
    std::fprintf(stderr, "vantro-cab: %s\n", writer.Error().c_str());
    return 1;
  }
  return 0;
}

int List(const std::filesystem::path& archive) {
  std::vector<platform::CabinetEntry> entries;
  std::string error;
  if (!platform::ListCabinet(archive, entries, &error)) {
    std::fprintf(stderr, "vantro-cab: %s\n", error.c_str());
    return 1;
  }
  for (const auto& entry : entries) {
    const auto& dt = entry.dateTime;
    // DOS date: bits 9–15 are years since 1980, bits 5–8 the month, bits 0–4 the day. DOS time:
    // bits 11–15 are the hour, bits 5–10 the minute, bits 0–4 seconds halved; for example, time
    // 0x6B4F prints as 13:26:30. The columns are size, date and time, the r/h/s/a flags, folder
    // index, and fileName when present, otherwise name.
    std::printf("%10u  %04d-%02d-%02d %02d:%02d:%02d  %c%c%c%c  %u  %s\n", entry.size, (dt.date >> 9) + 1980,
                (dt.date >> 5) & 15, dt.date & 31, dt.time >> 11, (dt.time >> 5) & 63, (dt.time & 31) * 2,
                entry.attributes & platform::kFileAttributeReadOnly ? 'r' : '-',
                entry.attributes & platform::kFileAttributeHidden ? 'h' : '-',
                entry.attributes & platform::kFileAttributeSystem ? 's' : '-',
                entry.attributes & platform::kFileAttributeArchive ? 'a' : '-', entry.folder,
                entry.fileName.empty() ? entry.name.c_str() : entry.fileName.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // c needs at least one file, l exactly the archive, and x exactly one folder. Any other shape
  // falls through to Usage with status 2.
  if (argc < 3) return Usage();
  std::string_view command = argv[1];
  std::filesystem::path archive = argv[2];
  if (command == "c" && argc >= 4) return Create(archive, std::vector<std::string>(argv + 3, argv + argc));
  if (command == "l" && argc == 3) return List(archive);
  if (command == "x" && argc == 4) {
    std::string error;
    if (!platform::ExtractCabinet(archive, argv[3], &error)) {
      std::fprintf(stderr, "vantro-cab: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}
