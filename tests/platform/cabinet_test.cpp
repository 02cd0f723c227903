/*
 * Tests for the platform cabinet writer and reader. Archives the writer makes are checked byte by
 * byte in the header, then extracted both by the external cabextract tool and by ExtractCabinet,
 * and the contents, times and attributes are compared. Archives made by gcab, and by BuildCabinet,
 * are used for input the writer never makes itself: MSZIP blocks that refer to earlier blocks,
 * reserved space, entries that share data, hostile names, and damaged headers and blocks. Every
 * failure case checks both the error text and that nothing is left in the output or under the
 * archive name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cabinet_format.h"
#include "platform/cabinet_reader.h"
#include "platform/cabinet_writer.h"
#include "platform/file_attributes.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using platform::DosDateTime;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// These are one-letter names for the four attribute bits, so the case tables stay short.
constexpr uint32_t R = platform::kFileAttributeReadOnly, H = platform::kFileAttributeHidden,
                   S = platform::kFileAttributeSystem, A = platform::kFileAttributeArchive;

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text that compresses as driver INF and log text does.
std::string Text(size_t size, unsigned seed) {
  // The twelve tokens are picked at random and joined by " = " about six times in seven, or by
  // CRLF otherwise. The result is repetitive text that deflate shrinks a lot, unlike Random below.
  static const char* words[] = {"DriverVer", "CopyFiles", "HKR", "ServiceBinary", "%12%\\net.sys", "[Strings]",
                                "Provider", "0x00000001", "ndis", "NTx86.5.1", "AddReg", "; comment"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % 12];
    text += random() % 7 ? " = " : "\r\n";
  }
  text.resize(size);
  return text;
}

std::string Random(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

using testing_support::RunCommand;

std::string Quote(const fs::path& path) { return testing_support::ShellQuoted(path); }

// This is the time_t that a DOS date and time gives as local time. It returns 0 and records a test
// failure if the conversion is refused.
std::time_t LocalTime(DosDateTime dos) {
  std::time_t time = 0;
  EXPECT_TRUE(platform::TimeFromDosDateTime(dos, time));
  return time;
}

std::time_t ModificationTime(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

// This is true when any of the owner, group or other write bits is set, which is how cabextract's
// read-only mapping is observed.
bool WriteBitsOf(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

// Whether this file system keeps hidden and system (extended attributes).
bool KeepsExtendedAttributes(const fs::path& folder) {
  // A throwaway file is written, marked hidden, read back and removed. The file system keeps the
  // extra bits only if the value read back is exactly hidden.
  const fs::path probe = folder / ".probe";
  Write(probe, "x");
  uint32_t got = 0;
  bool kept = platform::SetFileAttributes(probe, H) && platform::GetFileAttributes(probe, got) && got == H;
  fs::remove(probe);
  return kept;
}

size_t EntriesIn(const fs::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

// This is one file to pack: its name inside the archive, its contents, the DOS time to store, and
// the attribute bits.
struct SourceFile {
  std::string name;
  std::string bytes;
  DosDateTime dateTime;
  uint32_t attributes;
};

// The date packs the year minus 1980 into bits 9 and up, the month into bits 5–8 and the day into
// bits 0–4. The time packs the hour into bits 11 and up, the minute into bits 5–10 and the seconds
// halved into bits 0–4. For example, Dos(2008, 4, 14, 13, 5, 30) gives date 28<<9|4<<5|14 = 14478
// and time 13<<11|5<<5|15 = 26799. Odd seconds cannot be stored, which is why the package uses
// only even ones.
DosDateTime Dos(int year, int month, int day, int hour, int minute, int second) {
  return {static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day),
          static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

// A small driver package and more: an empty file, text over the folder
// threshold, incompressible data, and attributes of every kind.
std::vector<SourceFile> Package() {
  // The mix covers the epoch time, a file with no attributes, an empty file, and sizes that
  // together force several folders.
  return {
      {"netdrv.inf", Text(5000, 1), platform::kDosEpoch, A},
      {"netdrv.sys", Text(800000, 2) + Random(300000, 3), Dos(2008, 4, 14, 13, 5, 30), R | A},
      {"empty.dat", "", Dos(2010, 1, 2, 3, 4, 6), H},
      {"netdrv.cat", Random(1500000, 4), Dos(2011, 12, 31, 23, 59, 58), S | H},
      {"readme.txt", Text(3 * 1048576 + 17, 5), Dos(2026, 6, 30, 0, 0, 0), R | H | S | A},
      {"coinst.dll", Text(40000, 6), Dos(1999, 9, 9, 9, 9, 8), 0},
  };
}

fs::path WriteSources(const fs::path& folder, const std::vector<SourceFile>& files) {
  for (const auto& file : files) Write(folder / file.name, file.bytes);
  return folder;
}

// It stops at the first AddFile failure. The writer's error text is copied out on either path, so
// a caller can print why Flush failed.
bool WriteCabinet(const fs::path& archive, const fs::path& sources, const std::vector<SourceFile>& files,
                  std::string* error = nullptr, const platform::CabinetParameters& parameters = {}) {
  platform::CabinetWriter writer(archive, parameters);
  for (const auto& file : files) {
    if (!writer.AddFile(sources / file.name, file.name, file.dateTime, file.attributes)) {
      if (error) *error = writer.Error();
      return false;
    }
  }
  bool ok = writer.Flush();
  if (error) *error = writer.Error();
  return ok;
}

// cabextract -l lines: "  size | dd.mm.yyyy hh:mm:ss | name".
std::map<std::string, std::pair<uint64_t, std::string>> CabextractListing(const fs::path& archive) {
  // A line needs two distinct " | " separators, and the column header line contains "File size",
  // so both are skipped. The name is taken after the last separator, so a name containing " | "
  // still parses.
  std::map<std::string, std::pair<uint64_t, std::string>> listing;
  std::istringstream lines(RunCommand("cabextract -l " + Quote(archive)).output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t bar1 = line.find(" | "), bar2 = line.rfind(" | ");
    if (bar1 == std::string::npos || bar1 == bar2 || line.find("File size") != std::string::npos) continue;
    // For a line "   5000 | 01.01.1980 00:00:00 | netdrv.inf", the key is "netdrv.inf" and the
    // value is {5000, "01.01.1980 00:00:00"}.
    listing[line.substr(bar2 + 3)] = {std::stoull(line.substr(0, bar1)), line.substr(bar1 + 3, bar2 - bar1 - 3)};
  }
  return listing;
}

std::string CabextractDate(DosDateTime dos) {
  char text[32];
  // This unpacks the same bit fields that Dos packs and prints them day first, in the format
  // cabextract uses. The seconds field is doubled back.
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", dos.date & 31, (dos.date >> 5) & 15,
                (dos.date >> 9) + 1980, dos.time >> 11, (dos.time >> 5) & 63, (dos.time & 31) * 2);
  return text;
}

TEST(CabinetTest, WrittenArchiveReadsTheSameInCabextractAndOurReader) {
  TempMachineRoot root;
  const auto files = Package();
  const fs::path sources = WriteSources(root.path() / "src", files);
  const fs::path archive = root.path() / "out" / "0123456789ABCDEF0123456789ABCDEF.zip";
  fs::create_directories(archive.parent_path());
  std::string error;
  ASSERT_TRUE(WriteCabinet(archive, sources, files, &error)) << error;
  // The archive's folder holds only the archive, so the writer's temporary must have been renamed
  // or removed.
  EXPECT_EQ(EntriesIn(archive.parent_path()), 1u) << "no temporary file is left beside the archive";

  // The cabinet parameters: one cabinet (number 0 of its set), set id 12345, no reserved space.
  const std::string bytes = ReadFile(archive);
  const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(bytes.substr(0, 4), "MSCF");
  // Bytes 8–11 of the header hold the total cabinet size, which must equal the file size.
  EXPECT_EQ(platform::cabinet::ReadLe32(header + 8), bytes.size());
  EXPECT_EQ(platform::cabinet::ReadLe16(header + 30), 0) << "flags";
  EXPECT_EQ(platform::cabinet::ReadLe16(header + 32), 12345) << "set id";
  EXPECT_EQ(platform::cabinet::ReadLe16(header + 34), 0) << "cabinet index";

  // An independent reader.
  const auto test = RunCommand("cabextract -t " + Quote(archive));
  EXPECT_EQ(test.status, 0) << test.output;
  // The output must end with the 20-character success phrase followed by exactly one newline,
  // hence size minus 21.
  EXPECT_EQ(test.output.find("All done, no errors."), test.output.size() - 21) << test.output;
  const auto listing = CabextractListing(archive);
  ASSERT_EQ(listing.size(), files.size());
  const fs::path theirs = root.path() / "cabextract";
  const auto extract = RunCommand("cabextract -q -d " + Quote(theirs) + " " + Quote(archive));
  ASSERT_EQ(extract.status, 0) << extract.output;

  // Ours.
  const fs::path ours = root.path() / "ours";
  fs::create_directories(ours);
  ASSERT_TRUE(platform::ExtractCabinet(archive, ours, &error)) << error;
  // On file systems that drop hidden and system bits, only read-only survives and the archive bit
  // is set, as the expectation below shows.
  const bool keepsBits = KeepsExtendedAttributes(root.path());

  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ASSERT_TRUE(listing.count(file.name));
    EXPECT_EQ(listing.at(file.name).first, file.bytes.size());
    EXPECT_EQ(listing.at(file.name).second, CabextractDate(file.dateTime));
    EXPECT_EQ(ReadFile(theirs / file.name), file.bytes);
    EXPECT_EQ(ModificationTime(theirs / file.name), LocalTime(file.dateTime));
    // cabextract shows read-only by clearing every write bit.
    EXPECT_EQ(WriteBitsOf(theirs / file.name), !(file.attributes & R)) << "cabextract's read-only";

    EXPECT_EQ(ReadFile(ours / file.name), file.bytes);
    EXPECT_EQ(ModificationTime(ours / file.name), LocalTime(file.dateTime));
    uint32_t attributes = 0;
    ASSERT_TRUE(platform::GetFileAttributes(ours / file.name, attributes));
    const uint32_t expected = keepsBits ? file.attributes : (file.attributes & R) | A;
    // A file whose bits all end up clear is reported as the normal attribute rather than 0.
    // coinst.dll takes this path when the extra bits are kept.
    EXPECT_EQ(attributes, expected ? expected : platform::kFileAttributeNormal);
  }

  // Folders: a new one after each MiB of input, never splitting a file.
  std::vector<platform::CabinetEntry> entries;
  ASSERT_TRUE(platform::ListCabinet(archive, entries, &error)) << error;
  std::vector<uint16_t> folders;
  for (const auto& entry : entries) folders.push_back(entry.folder);
  // Tracing the package against 1 MiB (1048576 bytes): netdrv.inf (5000) and netdrv.sys (1100000)
  // fill folder 0, past the limit. empty.dat and netdrv.cat (1500000) go into folder 1.
  // readme.txt, at over 3 MiB, gets folder 2 alone, and coinst.dll starts folder 3. Each file
  // stays whole in a single folder.
  EXPECT_EQ(folders, (std::vector<uint16_t>{0, 0, 1, 1, 2, 3}));
}

TEST(CabinetTest, ArchivesOfOnlyEmptyOrOneFileAreValid) {
  TempMachineRoot root;
  // The cases are an archive of one empty file, one of one small file, and one of two empty files.
  // These are the sizes at which a folder may have no data blocks at all.
  const std::vector<std::vector<SourceFile>> cases = {
      {{"empty.inf", "", platform::kDosEpoch, A}},
      {{"one.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n", platform::kDosEpoch, A}},
      {{"a.inf", "", platform::kDosEpoch, 0}, {"b.sys", "", Dos(2001, 2, 3, 4, 5, 6), R}},
  };
  int n = 0;
  for (const auto& files : cases) {
    SCOPED_TRACE(files.front().name);
    const fs::path folder = root.path() / std::to_string(n++);
    WriteSources(folder / "src", files);
    const fs::path archive = folder / "a.cab";
    std::string error;
    ASSERT_TRUE(WriteCabinet(archive, folder / "src", files, &error)) << error;
    const auto test = RunCommand("cabextract -t " + Quote(archive));
    EXPECT_EQ(test.status, 0) << test.output;
    fs::create_directories(folder / "x");
    ASSERT_TRUE(platform::ExtractCabinet(archive, folder / "x", &error)) << error;
    for (const auto& file : files) EXPECT_EQ(ReadFile(folder / "x" / file.name), file.bytes);
  }
}

TEST(CabinetTest, WriterRefusesNamesThatAreNotPlainFileNames) {
  TempMachineRoot root;
  Write(root.path() / "a.sys", "x");
  const std::string tooLong(256, 'n');
  // Each name is refused at AddFile, before any archive is written. These are empty and dot names,
  // any path separator or drive prefix, a colon stream suffix, and a 256-character name.
  for (const std::string name : {"", ".", "..", "..\\a.sys", "sub\\a.sys", "sub/a.sys", "/a.sys", "\\a.sys",
                                 "C:a.sys", "a.sys:stream", tooLong.c_str()}) {
    SCOPED_TRACE(name);
    platform::CabinetWriter writer(root.path() / "a.cab");
    EXPECT_FALSE(writer.AddFile(root.path() / "a.sys", name, platform::kDosEpoch, A));
    EXPECT_FALSE(writer.Error().empty());
  }
}

// Each block reuses the same output folder. The check at the end shows that none of the failed
// writers left a temporary there.
TEST(CabinetTest, FailedWritesLeaveNothingUnderTheArchiveName) {
  TempMachineRoot root;
  const fs::path folder = root.path() / "out";
  fs::create_directories(folder);
  Write(root.path() / "a.sys", Text(200000, 7));
  Write(root.path() / "b.sys", Text(100, 8));

  {  // A source that is missing when added.
    platform::CabinetWriter writer(folder / "a.cab");
    EXPECT_TRUE(writer.AddFile(root.path() / "a.sys", "a.sys", platform::kDosEpoch, A));
    EXPECT_FALSE(writer.AddFile(root.path() / "missing.sys", "missing.sys", platform::kDosEpoch, A));
    EXPECT_NE(writer.Error().find("missing.sys"), std::string::npos) << writer.Error();
    // After one AddFile has failed, later ones fail too, so Flush cannot produce a partial
    // archive.
    EXPECT_FALSE(writer.AddFile(root.path() / "b.sys", "b.sys", platform::kDosEpoch, A));
    EXPECT_FALSE(writer.Flush()) << "an archive that lacks a file is never written";
  }
  {
    platform::CabinetWriter writer(folder / "a.cab");
    EXPECT_TRUE(writer.AddFile(root.path() / "a.sys", "a.sys", platform::kDosEpoch, A));
  }
  // The writer in the block above is destroyed without Flush, so a.cab must not appear.
  EXPECT_EQ(EntriesIn(folder), 0u) << "a writer that was never flushed writes nothing";

  {  // A source that shrinks between adding and flushing; an older archive stays as it was.
    Write(folder / "a.cab", "the previous archive");
    platform::CabinetWriter writer(folder / "a.cab");
    ASSERT_TRUE(writer.AddFile(root.path() / "b.sys", "b.sys", platform::kDosEpoch, A));
    ASSERT_TRUE(writer.AddFile(root.path() / "a.sys", "a.sys", platform::kDosEpoch, A));
    // b.sys and a.sys were sized when added. a.sys is now overwritten with 5 bytes, so Flush finds
    // a size different from the one it recorded, and it refuses to replace the older archive.
    Write(root.path() / "a.sys", "short");
    EXPECT_FALSE(writer.Flush());
    EXPECT_NE(writer.Error().find("changed size"), std::string::npos) << writer.Error();
    EXPECT_EQ(ReadFile(folder / "a.cab"), "the previous archive");
    EXPECT_EQ(EntriesIn(folder), 1u);
  }

  {  // The archive would be larger than the cabinet size limit.
    platform::CabinetParameters small;
    // 100000 random bytes barely compress, so they cannot fit in a 4096-byte cabinet, and Flush
    // must fail before the name appears.
    small.maxCabinetSize = 4096;
    Write(root.path() / "r.bin", Random(100000, 9));
    platform::CabinetWriter writer(folder / "small.cab", small);
    ASSERT_TRUE(writer.AddFile(root.path() / "r.bin", "r.bin", platform::kDosEpoch, A));
    EXPECT_FALSE(writer.Flush());
    EXPECT_FALSE(fs::exists(folder / "small.cab"));
  }

  {  // A folder that doesn't exist.
    platform::CabinetWriter writer(root.path() / "nowhere" / "a.cab");
    ASSERT_TRUE(writer.AddFile(root.path() / "b.sys", "b.sys", platform::kDosEpoch, A));
    EXPECT_FALSE(writer.Flush());
    EXPECT_FALSE(writer.Error().empty());
  }
  // The one entry left is the older a.cab from the shrinking-source case.
  EXPECT_EQ(EntriesIn(folder), 1u) << "no temporary file is left behind";
}

TEST(CabinetTest, ArchivePathWithoutAFolderIsWrittenInTheCurrentFolder) {
  TempMachineRoot root;
  Write(root.path() / "a.inf", "x");
  const fs::path previous = fs::current_path();
  // The process-wide current folder is changed, so a bare archive name resolves into the temporary
  // root. It is restored before the check below.
  fs::current_path(root.path());
  platform::CabinetWriter writer("bare.zip");
  EXPECT_TRUE(writer.AddFile("a.inf", "a.inf", platform::kDosEpoch, A));
  EXPECT_TRUE(writer.Flush()) << writer.Error();
  fs::current_path(previous);
  EXPECT_TRUE(platform::IsCabinet(root.path() / "bare.zip"));
}

// --- Archives made by others -------------------------------------------------

TEST(CabinetTest, ReadsArchivesMadeByGcab) {
  TempMachineRoot root;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"big.txt", Text(2500000, 10)}, {"noise.bin", Random(400000, 11)}, {"empty.txt", ""},
      {"é-ünïcode.inf", "utf-8 name"}, {"tiny", "t"}};
  const fs::path src = root.path() / "src";
  std::string names;
  for (const auto& [name, bytes] : files) {
    Write(src / name, bytes);
    names += " " + Quote(name);
  }
  const fs::path archive = root.path() / "gcab.cab";
  // gcab runs from inside the source folder so the entries get bare names; -z asks for compressed
  // data.
  const auto made = RunCommand("cd " + Quote(src) + " && gcab -c -z " + Quote(archive) + names);
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path out = root.path() / "out";
  fs::create_directories(out);
  std::string error;
  ASSERT_TRUE(platform::ExtractCabinet(archive, out, &error)) << error;
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(out / name), bytes) << name;
  // The count shows that nothing beyond the five named files was unpacked.
  EXPECT_EQ(EntriesIn(out), files.size());
}

// A hand-made cabinet, for MSZIP blocks as other writers make them and for
// damaged and hostile archives.
struct RawBlock {
  // The bytes stored after the data block header: for MSZIP, the "CK" signature plus deflate data.
  std::string payload;
  // The uncompressed size declared in the block header. It can differ from what the payload really
  // inflates to, which lets tests declare wrong sizes.
  uint32_t uncompressed;
  // When set, the low bit of the correct checksum is flipped, so only the checksum is wrong.
  bool badChecksum = false;
};
struct RawFolder {
  uint16_t compression = platform::cabinet::kCompressionMszip;
  std::vector<RawBlock> blocks;
};
struct RawFile {
  std::string name;
  // The uncompressed size and the offset within its folder's uncompressed data. The folder index
  // is a plain field, so an out-of-range or continuation value can be set.
  uint32_t size;
  uint32_t offset = 0;
  uint16_t folder = 0;
  uint16_t attributes = A;
};

// Reserved space, as signing tools and some writers leave it. The format has a
// block's checksum cover the block's reserved bytes; some writers leave them out.
struct Reserve {
  // The header, folder and data fields are the reserve sizes per header, per folder entry and per
  // data block.
  uint16_t header = 0;
  uint8_t folder = 0;
  uint8_t data = 0;
  // When false, the block checksum is computed without the block's reserved bytes.
  bool checksumCoversData = true;
};

// The header, folder entries and file entries are laid out in one zeroed table, with all data
// blocks concatenated after it. Any folder offset can therefore be computed before the data is
// known, as table size plus data already written.
std::string BuildCabinet(const std::vector<RawFolder>& folders, const std::vector<RawFile>& files,
                         Reserve reserve = {}) {
  using namespace platform::cabinet;
  // Reserved space of any kind sets the reserve flag and adds the 4-byte field of reserve sizes
  // after the fixed header.
  const bool reserved = reserve.header || reserve.folder || reserve.data;
  const size_t foldersAt = kHeaderSize + (reserved ? 4 + reserve.header : 0);
  const size_t filesAt = foldersAt + (kFolderEntrySize + reserve.folder) * folders.size();
  size_t headerSize = filesAt;
  // Each file entry is the fixed part plus the name and its terminating zero. The zero already
  // exists because the table starts zeroed.
  for (const auto& file : files) headerSize += kFileEntrySize + file.name.size() + 1;
  std::string data;
  std::string table(headerSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(table.data());
  std::memcpy(p, "MSCF", 4);
  WriteLe32(p + 16, static_cast<uint32_t>(filesAt));
  // Bytes 24 and 25 are the minor and major format version, 3 and 1.
  p[24] = 3, p[25] = 1;
  WriteLe16(p + 26, static_cast<uint16_t>(folders.size()));
  WriteLe16(p + 28, static_cast<uint16_t>(files.size()));
  if (reserved) {
    WriteLe16(p + 30, kFlagReservePresent);
    WriteLe16(p + 36, reserve.header);
    p[38] = reserve.folder, p[39] = reserve.data;
    // Reserved bytes are filled with 0xEE rather than left zero. Whether the checksum covers them
    // therefore changes the checksum's value.
    std::memset(p + 40, 0xEE, reserve.header);
  }
  uint8_t* f = p + foldersAt;
  for (const auto& folder : folders) {
    // A folder's data offset is absolute in the file: the table length plus all blocks of earlier
    // folders.
    WriteLe32(f, static_cast<uint32_t>(headerSize + data.size()));
    WriteLe16(f + 4, static_cast<uint16_t>(folder.blocks.size()));
    WriteLe16(f + 6, folder.compression);
    std::memset(f + kFolderEntrySize, 0xEE, reserve.folder);
    f += kFolderEntrySize + reserve.folder;
    for (const auto& block : folder.blocks) {
      // The record starts as 0xEE throughout. Its checksum and two size fields are overwritten
      // below, which leaves the reserved bytes as 0xEE.
      std::string record(kDataHeaderSize + reserve.data, '\xEE');
      auto* r = reinterpret_cast<uint8_t*>(record.data());
      WriteLe16(r + 4, static_cast<uint16_t>(block.payload.size()));
      WriteLe16(r + 6, static_cast<uint16_t>(block.uncompressed));
      const auto* payload = reinterpret_cast<const uint8_t*>(block.payload.data());
      // The checksum starts at the two size fields after the checksum field itself, optionally
      // runs on through the reserved bytes, and then covers the payload.
      WriteLe32(r, DataBlockChecksum(r + 4, 4 + (reserve.checksumCoversData ? reserve.data : 0), payload, block.payload.size()) ^ (block.badChecksum ? 1 : 0));
      data.append(record).append(block.payload);
    }
  }
  for (const auto& file : files) {
    WriteLe32(f, file.size);
    WriteLe32(f + 4, file.offset);
    WriteLe16(f + 8, file.folder);
    // Only the date is stored; the time field at offset 12 stays zero from the zeroed table.
    WriteLe16(f + 10, platform::kDosEpoch.date);
    WriteLe16(f + 14, file.attributes);
    std::memcpy(f + kFileEntrySize, file.name.data(), file.name.size());
    f += kFileEntrySize + file.name.size() + 1;
  }
  // The total size is written last, once the data length is known.
  WriteLe32(p + 8, static_cast<uint32_t>(table.size() + data.size()));
  return table + data;
}

// The two ways of carrying deflate history across MSZIP blocks that MszipWithHistory can produce.
enum class History { kFinalBlockWithDictionary, kOneStreamSyncFlushed };

// MSZIP blocks whose matches reach back into the blocks before them, as the
// platform's own writer makes them: each block a deflate stream ended by a final
// block and started with the previous 32 KiB as its dictionary; or, as some
// other writers do, one deflate stream cut at each block by a sync flush.
RawFolder MszipWithHistory(const std::string& data, History kind) {
  // Raw deflate (negative window bits) is used because an MSZIP payload is "CK" followed by
  // deflate data with no zlib header.
  RawFolder folder;
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  for (size_t at = 0; at < data.size(); at += 32768) {
    const size_t n = std::min<size_t>(32768, data.size() - at);
    if (kind == History::kFinalBlockWithDictionary) {
      // Resetting before each block ends the previous stream. The dictionary then restores only
      // the last 32 KiB of input, which is as far back as a deflate match can reach.
      deflateReset(&z);
      const size_t from = at >= 32768 ? at - 32768 : 0;
      if (at > 0) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(data.data() + from), static_cast<uInt>(at - from));
    }
    // The 1024 extra bytes leave room for data that does not compress, so a single deflate call
    // finishes each block.
    std::string out(n + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH closes each block's stream. Z_SYNC_FLUSH ends the output on a byte boundary but
    // keeps one stream, so later blocks depend on earlier ones without any dictionary being set.
    deflate(&z, kind == History::kFinalBlockWithDictionary ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    folder.blocks.push_back({"CK" + out, static_cast<uint32_t>(n)});
  }
  deflateEnd(&z);
  return folder;
}

// The data is exactly ten copies of the 20000-byte pattern (200000 bytes), which splits into six
// 32768-byte blocks and one of 3392. The two files, 70000 and 130000 bytes, therefore both cross
// block boundaries.
TEST(CabinetTest, ReadsMszipBlocksThatReferToEarlierBlocks) {
  TempMachineRoot root;
  // A 20 KiB random pattern repeated: every block after the first is mostly
  // matches into the block before it.
  const std::string pattern = Random(20000, 12);
  std::string data;
  while (data.size() < 200000) data += pattern;
  const struct {
    const char* what;
    History kind;
    bool cabextractReadsIt;
    Reserve reserve;
  } cases[] = {
      {"final block and dictionary", History::kFinalBlockWithDictionary, true, {}},
      {"one stream, sync flushes", History::kOneStreamSyncFlushed, false, {}},
      {"reserved space, checksums over it", History::kFinalBlockWithDictionary, false, {20, 7, 3, true}},
      {"reserved space, checksums without it", History::kFinalBlockWithDictionary, true, {20, 7, 3, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RawFolder folder = MszipWithHistory(data, c.kind);
    // A third block under 2000 bytes for 32768 bytes of input shows that it is mostly matches into
    // earlier data.
    ASSERT_LT(folder.blocks[2].payload.size(), 2000u) << "the blocks really refer back";
    const fs::path dir = root.path() / c.what;
    fs::create_directories(dir / "x");
    Write(dir / "h.cab", BuildCabinet({folder}, {{"first.bin", 70000, 0}, {"rest.bin", 130000, 70000}}, c.reserve));
    // cabextract is run only for the forms marked as ones it reads. The other forms are checked
    // only through ExtractCabinet.
    if (c.cabextractReadsIt) {
      const auto test = RunCommand("cabextract -t " + Quote(dir / "h.cab"));
      EXPECT_EQ(test.status, 0) << "the hand-made archive is valid: " << test.output;
    }
    std::string error;
    ASSERT_TRUE(platform::ExtractCabinet(dir / "h.cab", dir / "x", &error)) << error;
    EXPECT_EQ(ReadFile(dir / "x" / "first.bin"), data.substr(0, 70000));
    EXPECT_EQ(ReadFile(dir / "x" / "rest.bin"), data.substr(70000));
  }
}

TEST(CabinetTest, EntriesThatShareDataAreAllUnpacked) {
  TempMachineRoot root;
  const std::string data = Text(100000, 13);
  const RawFolder folder = MszipWithHistory(data, History::kFinalBlockWithDictionary);
  // The second folder stores the first 1000 bytes of the same text uncompressed. Entries in folder
  // 1 can therefore be compared against the same source string.
  RawFolder stored{platform::cabinet::kCompressionNone, {{data.substr(0, 1000), 1000}}};
  // Two entries of the same bytes (as duplicate-sharing writers make them), one
  // overlapping both, and a later one that starts before the previous ended.
  Write(root.path() / "d.cab",
        BuildCabinet({folder, stored}, {{"a.dll", 60000, 10}, {"b.dll", 60000, 10}, {"c.dll", 50000, 40000},
                                        {"d.dll", 5000, 1000}, {"e.txt", 500, 400, 1}, {"f.txt", 500, 0, 1}}));
  fs::create_directories(root.path() / "x");
  std::string error;
  ASSERT_TRUE(platform::ExtractCabinet(root.path() / "d.cab", root.path() / "x", &error)) << error;
  EXPECT_EQ(ReadFile(root.path() / "x" / "a.dll"), data.substr(10, 60000));
  EXPECT_EQ(ReadFile(root.path() / "x" / "b.dll"), data.substr(10, 60000));
  EXPECT_EQ(ReadFile(root.path() / "x" / "c.dll"), data.substr(40000, 50000));
  EXPECT_EQ(ReadFile(root.path() / "x" / "d.dll"), data.substr(1000, 5000));
  EXPECT_EQ(ReadFile(root.path() / "x" / "e.txt"), data.substr(400, 500));
  EXPECT_EQ(ReadFile(root.path() / "x" / "f.txt"), data.substr(0, 500));
}

TEST(CabinetTest, NamesInTheSystemCodePageBecomeUtf8FileNames) {
  TempMachineRoot root;  // code page 936
  Write(root.path() / "src.inf", "x");
  platform::CabinetWriter writer(root.path() / "a.cab");
  const std::string gbk = "\xC7\xFD\xB6\xAF.inf";  // 驱动.inf
  // The name bytes are passed as they are, not as UTF-8. Extraction must produce the UTF-8 file
  // name checked below.
  ASSERT_TRUE(writer.AddFile(root.path() / "src.inf", gbk, platform::kDosEpoch, A)) << writer.Error();
  ASSERT_TRUE(writer.Flush()) << writer.Error();
  fs::create_directories(root.path() / "x");
  std::string error;
  ASSERT_TRUE(platform::ExtractCabinet(root.path() / "a.cab", root.path() / "x", &error)) << error;
  EXPECT_EQ(ReadFile(root.path() / "x" / "\xE9\xA9\xB1\xE5\x8A\xA8.inf"), "x");
}

// --- Damaged and hostile archives -------------------------------------------

TEST(CabinetTest, EntryNamesThatLeaveTheFolderFailTheWholeExtraction) {
  // A single stored block holds 8 bytes: "good" serves the first entry and "evil" the second.
  TempMachineRoot root;
  const RawFolder folder{platform::cabinet::kCompressionNone, {{"goodevil", 8}}};
  for (const std::string name : {"../evil", "..\\evil", "..", ".", "/tmp/evil", "\\evil", "C:evil", "c:\\evil",
                                 "sub\\evil", "sub/evil", "evil:stream", ""}) {
    SCOPED_TRACE(name);
    const fs::path dir = root.path() / "case";
    fs::remove_all(dir);
    fs::create_directories(dir / "x" / "sub");
    // A good entry first: it must not be written either.
    Write(dir / "h.cab", BuildCabinet({folder}, {{"good", 4, 0}, {name, 4, 4}}));
    std::string error;
    // The bad name is the second entry, so the check has to be made before any file is written,
    // not as each entry is unpacked.
    EXPECT_FALSE(platform::ExtractCabinet(dir / "h.cab", dir / "x", &error));
    EXPECT_NE(error.find("not a plain file name"), std::string::npos) << error;
    // The one entry expected is the "sub" folder made beforehand. The folder itself stays empty,
    // and dir holds only x and the archive.
    EXPECT_EQ(EntriesIn(dir / "x"), 1u);
    EXPECT_EQ(EntriesIn(dir / "x" / "sub"), 0u);
    EXPECT_EQ(EntriesIn(dir), 2u);
    EXPECT_FALSE(fs::exists("/tmp/evil"));
  }
}

TEST(CabinetTest, SymbolicLinksInTheTargetAreNotFollowed) {
  TempMachineRoot root;
  Write(root.path() / "outside.txt", "keep me");
  fs::create_directories(root.path() / "x");
  // A link with the entry's name already points outside the target folder. Extraction must fail
  // rather than write through it, and the outside file keeps its contents.
  fs::create_symlink(root.path() / "outside.txt", root.path() / "x" / "a.inf");
  Write(root.path() / "a.cab",
        BuildCabinet({{platform::cabinet::kCompressionNone, {{"overwrite", 9}}}}, {{"a.inf", 9, 0}}));
  std::string error;
  EXPECT_FALSE(platform::ExtractCabinet(root.path() / "a.cab", root.path() / "x", &error));
  EXPECT_EQ(ReadFile(root.path() / "outside.txt"), "keep me");
}

// Each case is written fresh to bad.cab and must fail with the given reason in its error text
// while leaving the output folder empty.
TEST(CabinetTest, DamagedArchivesFailWithAReasonAndLeaveNoFiles) {
  TempMachineRoot root;
  using platform::cabinet::kCompressionLzx;
  using platform::cabinet::kCompressionNone;
  const std::string text = Text(90000, 14);
  const RawFolder good = MszipWithHistory(text, History::kFinalBlockWithDictionary);
  const std::string valid = BuildCabinet({good}, {{"a.txt", 1000, 0}, {"b.txt", 89000, 1000}});
  RawFolder badChecksum = good;
  badChecksum.blocks[1].badChecksum = true;
  RawFolder badDeflate = good;
  // Two payload bytes past the "CK" signature are flipped before BuildCabinet computes the
  // checksum. The checksum matches, so the failure comes from inflating.
  badDeflate.blocks[1].payload[10] ^= 0x55;
  badDeflate.blocks[1].payload[11] ^= 0x55;
  RawFolder noSignature = good;
  // Replacing the first byte of "CK" leaves a block without the MSZIP signature.
  noSignature.blocks[0].payload[0] = 'X';
  // The uncompressed bytes are labelled as MSZIP with a declared size of 40000, over the 32768
  // that MSZIP allows per block.
  RawFolder oversized{kCompressionNone, {{std::string(40000, 'x'), 40000}}};
  oversized.compression = platform::cabinet::kCompressionMszip;
  RawFolder lzx = good;
  lzx.compression = kCompressionLzx;
  RawFolder shortBlock = good;
  // The last block declares 10 more bytes than it inflates to. The file is made 90010 bytes long
  // so those bytes are needed.
  shortBlock.blocks.back().uncompressed += 10;

  // Huge counts: a header that claims 65535 folders and files in a tiny file.
  std::string hugeCounts = valid.substr(0, 60);
  // Bytes 26 and 28 are the folder and file counts. Only 60 bytes remain, far too few for 65535
  // entries of either kind.
  platform::cabinet::WriteLe16(reinterpret_cast<uint8_t*>(hugeCounts.data()) + 26, 0xFFFF);
  platform::cabinet::WriteLe16(reinterpret_cast<uint8_t*>(hugeCounts.data()) + 28, 0xFFFF);
  std::string hugeBlocks = BuildCabinet({good}, {{"a.txt", 1000, 0}, {"b.txt", 200000, 1000}});
  // With no reserved space the header ends at byte 36, so byte 40 is the first folder entry's data
  // block count. The count is raised to 65535, and b.txt claims 200000 bytes so every claimed
  // block would be needed.
  platform::cabinet::WriteLe16(reinterpret_cast<uint8_t*>(hugeBlocks.data()) + 36 + 4, 0xFFFF);

  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"truncated in the header", valid.substr(0, 20), "not a cabinet"},
      {"truncated in the file table", valid.substr(0, 50), "truncated"},
      {"truncated in the data", valid.substr(0, valid.size() - 100), "truncated"},
      {"huge counts", hugeCounts, "truncated"},
      {"more blocks than there are", hugeBlocks + std::string(100, 'j'), "damaged"},
      {"bad checksum", BuildCabinet({badChecksum}, {{"a.txt", 1000, 0}, {"b.txt", 89000, 1000}}), "checksum"},
      {"bad deflate data", BuildCabinet({badDeflate}, {{"a.txt", 1000, 0}, {"b.txt", 89000, 1000}}), "damaged"},
      {"no MSZIP signature", BuildCabinet({noSignature}, {{"a.txt", 1000, 0}}), "signature"},
      {"MSZIP block over 32 KiB", BuildCabinet({oversized}, {{"a.txt", 1000, 0}}), "larger than 32 KiB"},
      {"LZX", BuildCabinet({lzx}, {{"a.txt", 1000, 0}}), "LZX"},
      {"block shorter than declared", BuildCabinet({shortBlock}, {{"a.txt", 90010, 0}}), "declared size"},
      {"file past its folder's data", BuildCabinet({good}, {{"a.txt", 1000, 0}, {"b.txt", 90000, 1000}}), "ends before"},
      {"folder index out of range", BuildCabinet({good}, {{"a.txt", 1000, 0, 3}}), "folder"},
      {"continued from another cabinet", BuildCabinet({good}, {{"a.txt", 1000, 0, 0xFFFD}}), "across cabinets"},
      {"a ZIP archive", std::string("PK\x03\x04", 4) + Random(500, 15), "not a cabinet"},
      {"empty file", "", "not a cabinet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root.path() / "case";
    // The case folder is rebuilt for every case, so an extraction that leaks a file cannot affect
    // later cases.
    fs::remove_all(dir);
    fs::create_directories(dir / "x");
    Write(dir / "bad.cab", c.bytes);
    std::string error;
    EXPECT_FALSE(platform::ExtractCabinet(dir / "bad.cab", dir / "x", &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(EntriesIn(dir / "x"), 0u) << "files unpacked before the damage showed are removed";
  }
  EXPECT_FALSE(platform::IsCabinet(root.path() / "missing.cab"));
}

TEST(CabinetTest, IsCabinetLooksAtTheHeader) {
  TempMachineRoot root;
  Write(root.path() / "zip.zip", std::string("PK\x03\x04", 4) + Random(100, 1));
  // An archive with no folders and no files is just the header, which is enough for IsCabinet.
  Write(root.path() / "cab.zip", BuildCabinet({}, {}));
  EXPECT_FALSE(platform::IsCabinet(root.path() / "zip.zip"));
  EXPECT_TRUE(platform::IsCabinet(root.path() / "cab.zip"));
  // A folder path must not count as a cabinet.
  EXPECT_FALSE(platform::IsCabinet(root.path()));
  // A FIFO is neither read nor written: it fails at once instead of waiting for a writer.
  ASSERT_EQ(mkfifo((root.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(platform::IsCabinet(root.path() / "fifo"));
  EXPECT_FALSE(platform::ExtractCabinet(root.path() / "fifo", root.path()));
  platform::CabinetWriter writer(root.path() / "w.cab");
  EXPECT_FALSE(writer.AddFile(root.path() / "fifo", "fifo", platform::kDosEpoch, A));
}

// --- Threads -------------------------------------------------------------------

TEST(CabinetTest, WritesAndExtractionsRunSafelyAtTheSameTime) {
  TempMachineRoot root;
  constexpr int kJobs = 3;
  std::vector<std::vector<SourceFile>> packages(kJobs);
  for (int i = 0; i < kJobs; ++i) {
    packages[i] = {{"p.inf", Text(3000, 20 + i), platform::kDosEpoch, A},
                   {"p.sys", Text(1200000 + 1000 * i, 30 + i) + Random(50000, i), Dos(2005, 5, 5, 5, 5, 4), R | A}};
    WriteSources(root.path() / std::to_string(i) / "src", packages[i]);
  }
  std::vector<std::string> errors(kJobs);
  std::vector<std::thread> threads;
  for (int i = 0; i < kJobs; ++i) {
    // Each job has its own folder and its own error slot, so the threads share no output. Success
    // is judged after all have joined.
    threads.emplace_back([&, i] {
      const fs::path dir = root.path() / std::to_string(i);
      fs::create_directories(dir / "x");
      if (!WriteCabinet(dir / "p.cab", dir / "src", packages[i], &errors[i])) return;
      platform::ExtractCabinet(dir / "p.cab", dir / "x", &errors[i]);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    // An empty error for every job means each write and extraction succeeded. The file checks then
    // confirm the contents.
    EXPECT_EQ(errors[i], "");
    for (const auto& file : packages[i])
      EXPECT_EQ(ReadFile(root.path() / std::to_string(i) / "x" / file.name), file.bytes) << file.name;
  }
}

}  // namespace
