/*
 * Reads cabinet archives: IsCabinet checks only the signature and major version, ListCabinet
 * returns the parsed file table, and ExtractCabinet unpacks every entry into a folder. Archive
 * reads by position with pread, ReadLayout parses the header, folder table and file table into a
 * Layout, and Extraction then groups the entries by folder and runs worker threads. Each worker
 * owns a FolderStream that decodes one folder's blocks in order, either stored or MSZIP, and
 * writes the bytes of that folder's files. If any step fails, every file the extraction created is
 * removed.
 */
#include "platform/cabinet_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/cabinet_format.h"

namespace platform {

namespace {

using namespace cabinet;

// Owns a descriptor and closes it when it goes out of scope, unless release() hands it back;
// ExtractFile releases it so it can check what close returns.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The archive, read by position (safe to share between readers).
class Archive {
 public:
  // On failure `error` holds the reason; a descriptor already opened is still closed by the
  // destructor.
  bool Open(const std::filesystem::path& path, std::string& error) {
    // Non-blocking, so that a FIFO in place of an archive fails instead of waiting.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      error = "cannot open '" + path.string() + "': " + std::strerror(errno);
      return false;
    }
    // Directories, devices and FIFOs are refused here, so size_ is always a real file length.
    if (!S_ISREG(st.st_mode)) {
      error = "'" + path.string() + "' is not a regular file";
      return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
  }
  ~Archive() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint64_t size() const { return size_; }

  // Exactly `n` bytes at `offset`; false past the end or on a read error.
  bool ReadAt(uint64_t offset, void* buffer, size_t n) const {
    // Written as `n > size_ - offset` so that a large `n` cannot wrap around; `offset <= size_` is
    // tested first, so the subtraction cannot underflow.
    if (offset > size_ || n > size_ - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
      ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // A zero return means the file ended sooner than fstat said; it is treated as failure
      // instead of looping forever.
      if (got <= 0) return false;
      out += got;
      n -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

struct FolderEntry {
  uint32_t firstBlockOffset = 0;
  uint16_t blocks = 0;
  uint16_t compression = 0;
};

struct Layout {
  uint8_t dataReserve = 0;
  std::vector<FolderEntry> folders;
  std::vector<CabinetEntry> files;
};

// Only the signature and the major version byte at offset 25 are checked; any minor version is
// accepted.
bool ReadHeader(const Archive& archive, uint8_t (&header)[kHeaderSize]) {
  return archive.ReadAt(0, header, kHeaderSize) && std::memcmp(header, "MSCF", 4) == 0 &&
         header[25] == kVersionMajor;
}

// Header, folder table and file table. Every count is checked against the bytes
// the archive really has before anything is allocated for it.
bool ReadLayout(const Archive& archive, Layout& layout, std::string& error) {
  uint8_t header[kHeaderSize];
  if (!ReadHeader(archive, header)) {
    error = "not a cabinet";
    return false;
  }
  // Header offsets: 16 is the file table's start, 26 the folder count, 28 the file count and 30
  // the flags.
  const uint32_t filesOffset = ReadLe32(header + 16);
  const uint16_t folderCount = ReadLe16(header + 26);
  const uint16_t fileCount = ReadLe16(header + 28);
  const uint16_t flags = ReadLe16(header + 30);
  uint64_t at = kHeaderSize;
  uint32_t folderReserve = 0;
  // With the reserve flag, four bytes follow the header: a 16-bit header reserve size, which is
  // skipped, then one byte each for the per-folder and per-data-block reserve sizes.
  if (flags & kFlagReservePresent) {
    uint8_t sizes[4];
    if (!archive.ReadAt(at, sizes, 4)) {
      error = "the cabinet header is truncated";
      return false;
    }
    folderReserve = sizes[2];
    layout.dataReserve = sizes[3];
    at += 4 + ReadLe16(sizes);
  }
  // Names of the previous and next cabinet of a set: skipped.
  int names = ((flags & kFlagPreviousCabinet) ? 2 : 0) + ((flags & kFlagNextCabinet) ? 2 : 0);
  // Each flag adds two zero-terminated strings. Each is searched for within 256 bytes, clipped at
  // the archive's end; a string with no zero in that range fails.
  for (int i = 0; i < names; ++i) {
    uint8_t text[256];
    // min(at, size) keeps the subtraction from underflowing when `at` is already past the end; `n`
    // is then 0 and no zero byte is found.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof text, archive.size() - std::min(at, archive.size())));
    const void* zero = archive.ReadAt(at, text, n) ? std::memchr(text, 0, n) : nullptr;
    if (!zero) {
      error = "the cabinet header is damaged";
      return false;
    }
    at += static_cast<const uint8_t*>(zero) - text + 1;
  }

  const uint64_t folderEntrySize = kFolderEntrySize + folderReserve;
  // The counts are 16-bit and an entry is at most 8 + 255 bytes, so the product cannot overflow.
  // For example, 3 folders with a reserve of 4 need 36 bytes, and this is checked before anything
  // is allocated.
  if (at + folderCount * folderEntrySize > archive.size()) {
    error = "the folder table is truncated";
    return false;
  }
  std::vector<uint8_t> table(folderCount * folderEntrySize);
  if (!archive.ReadAt(at, table.data(), table.size())) {
    error = "cannot read the folder table";
    return false;
  }
  layout.folders.resize(folderCount);
  for (size_t i = 0; i < folderCount; ++i) {
    const uint8_t* p = table.data() + i * folderEntrySize;
    // Only the low four bits of the type field select the compression; the higher bits are
    // dropped.
    layout.folders[i] = {ReadLe32(p), ReadLe16(p + 4), static_cast<uint16_t>(ReadLe16(p + 6) & 0x0F)};
  }

  // The file table: at most 16 + 256 bytes an entry, and no more than the archive holds.
  const uint64_t tableLimit = std::min<uint64_t>(uint64_t{fileCount} * (kFileEntrySize + 256),
                                                 archive.size() - std::min<uint64_t>(filesOffset, archive.size()));
  // Example: 10 files allow at most 10 × 272 = 2720 bytes, fewer if the archive ends sooner; a
  // filesOffset past the end gives 0 bytes.
  table.resize(static_cast<size_t>(tableLimit));
  if (fileCount > 0 && !archive.ReadAt(filesOffset, table.data(), table.size())) {
    error = "the file table is truncated";
    return false;
  }
  layout.files.clear();
  layout.files.reserve(fileCount);
  size_t pos = 0;
  for (uint16_t i = 0; i < fileCount; ++i) {
    // Each entry needs its 16 fixed bytes and at least the zero that ends its name.
    if (table.size() - pos < kFileEntrySize + 1) {
      error = "the file table is truncated";
      return false;
    }
    const uint8_t* p = table.data() + pos;
    // The zero is searched for within 256 bytes, so a name longer than kMaxNameBytes is reported
    // as damaged.
    const size_t room = std::min<size_t>(table.size() - pos - kFileEntrySize, kMaxNameBytes + 1);
    const void* zero = std::memchr(p + kFileEntrySize, 0, room);
    if (!zero) {
      error = "the file table is damaged (an entry name has no end)";
      return false;
    }
    CabinetEntry entry;
    entry.size = ReadLe32(p);
    entry.offsetInFolder = ReadLe32(p + 4);
    entry.folder = ReadLe16(p + 8);
    entry.dateTime = {ReadLe16(p + 10), ReadLe16(p + 12)};
    entry.attributes = ReadLe16(p + 14);
    const auto* name = reinterpret_cast<const char*>(p + kFileEntrySize);
    entry.name.assign(name, static_cast<const char*>(zero) - name);
    // fileName is empty for a name that is not a plain file name; ListCabinet still returns such
    // entries, while ExtractCabinet refuses the whole archive.
    entry.fileName = EntryFileName(entry.name, entry.attributes & kAttributeNameIsUtf8);
    // Entries lie back to back: the fixed part, the name, then its zero.
    pos += kFileEntrySize + entry.name.size() + 1;
    layout.files.push_back(std::move(entry));
  }
  return true;
}

// One folder's uncompressed stream, a block at a time. Owns its decompressors,
// so every thread of every extraction has its own.
class FolderStream {
 public:
  // -MAX_WBITS makes zlib read raw deflate with a 32 KiB window and no zlib header. ready_ is
  // false if either decompressor could not be created, and Work checks it before any use.
  FolderStream(const Archive& archive, uint8_t dataReserve)
      : archive_(archive), dataReserve_(dataReserve), fast_(libdeflate_alloc_decompressor()) {
    ready_ = fast_ && inflateInit2(&inflater_, -MAX_WBITS) == Z_OK;
  }
  ~FolderStream() {
    if (ready_) inflateEnd(&inflater_);
    libdeflate_free_decompressor(fast_);
  }
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;

  bool ready() const { return ready_; }

  void Start(const FolderEntry& folder, uint16_t index) {
    folder_ = folder;
    index_ = index;
    Restart();
  }
  // Rewinds to the folder's first block and drops the history, so decoding starts again from block
  // 0.
  void Restart() {
    nextBlock_ = 0;
    nextOffset_ = folder_.firstBlockOffset;
    blockStart_ = 0;
    blockSize_ = 0;
    blockOffset_ = 0;
    historySize_ = 0;
    usesHistory_ = false;
  }

  uint64_t blockStart() const { return blockStart_; }
  uint64_t blockEnd() const { return blockStart_ + blockSize_; }
  const uint8_t* blockData() const { return window_.data() + blockOffset_; }

  // Decodes the next block; false with `error` at the folder's end or on damage.
  bool Next(std::string& error) {
    // The block being left is kept as history before the position moves on, so the next MSZIP
    // block can refer back into it.
    KeepHistory();
    blockStart_ += blockSize_;
    blockSize_ = 0;
    if (nextBlock_ >= folder_.blocks) return Fail(error, "its data ends before its files do");
    // Sized for the largest reserve a single byte can declare (255).
    uint8_t header[kDataHeaderSize + 255];
    const size_t headerSize = kDataHeaderSize + dataReserve_;
    if (!archive_.ReadAt(nextOffset_, header, headerSize)) return Fail(error, "it is truncated");
    const uint16_t packed = ReadLe16(header + 4);
    const uint16_t size = ReadLe16(header + 6);
    // packed is 16-bit, so it always fits input_'s 65536 bytes.
    if (!archive_.ReadAt(nextOffset_ + headerSize, input_.data(), packed)) return Fail(error, "it is truncated");
    const uint32_t checksum = ReadLe32(header);
    // The format's checksum covers the block's reserved bytes; some readers and
    // writers leave them out, so either is taken.
    if (checksum != 0 && checksum != DataBlockChecksum(header + 4, headerSize - 4, input_.data(), packed) &&
        (dataReserve_ == 0 || checksum != DataBlockChecksum(header + 4, 4, input_.data(), packed)))
      return Fail(error, "a data block's checksum does not match (damaged archive)");
    nextOffset_ += headerSize + packed;
    ++nextBlock_;
    // An uncompressed size of 0 marks a block that continues in the next cabinet.
    if (size == 0) return Fail(error, "it continues in another cabinet");

    if (folder_.compression == kCompressionNone) {
      if (packed != size) return Fail(error, "a stored block's sizes differ");
      // Stored blocks go to the window's start; KeepHistory ignores non-MSZIP folders, so no
      // history builds up for them.
      std::memcpy(window_.data(), input_.data(), size);
      blockOffset_ = 0;
      blockSize_ = size;
      return true;
    }
    if (folder_.compression != kCompressionMszip) {
      return Fail(error, folder_.compression == kCompressionLzx       ? "it uses LZX compression, which is not supported"
                         : folder_.compression == kCompressionQuantum ? "it uses Quantum compression, which is not supported"
                                                                      : "it uses an unknown compression method");
    }
    // Limiting the block to 32 KiB keeps history plus block within window_.
    if (size > kBlockSize) return Fail(error, "an MSZIP block is larger than 32 KiB");
    if (packed < 2 || input_[0] != 'C' || input_[1] != 'K') return Fail(error, "an MSZIP block lacks its signature");
    // Output lands right after the history, so KeepHistory can slide the last 32 KiB of both down
    // together.
    if (!Inflate(input_.data() + 2, packed - 2u, window_.data() + historySize_, size))
      return Fail(error, "an MSZIP block does not decompress to its declared size");
    blockOffset_ = historySize_;
    blockSize_ = size;
    return true;
  }

 private:
  // Each MSZIP block is a deflate stream of its own that may refer back into the
  // last 32 KiB of the folder's output. Blocks that don't (as this suite's writer
  // and others make them) go through libdeflate, which refuses any reference
  // before the block's start; the others, and any block libdeflate refuses,
  // through zlib with that history as the preset dictionary.
  bool Inflate(const uint8_t* in, size_t inSize, uint8_t* out, uint32_t size) {
    // Once a block needed zlib with history, usesHistory_ stays true and later blocks go straight
    // to zlib until Restart.
    if (!usesHistory_ &&
        libdeflate_deflate_decompress(fast_, in, inSize, out, size, nullptr) == LIBDEFLATE_SUCCESS)
      return true;
    usesHistory_ = historySize_ > 0;
    if (inflateReset(&inflater_) != Z_OK) return false;
    if (historySize_ > 0 && inflateSetDictionary(&inflater_, window_.data(), historySize_) != Z_OK) return false;
    inflater_.next_in = const_cast<uint8_t*>(in);
    inflater_.avail_in = static_cast<uInt>(inSize);
    inflater_.next_out = out;
    inflater_.avail_out = size;
    // Z_FINISH decodes in one call; avail_out == 0 requires exactly the declared size, and
    // Z_BUF_ERROR is accepted when the output is full but the stream has not ended.
    const int status = inflate(&inflater_, Z_FINISH);
    // Some writers end a block without the final-block bit: the declared size decides.
    return inflater_.avail_out == 0 && (status == Z_STREAM_END || status == Z_OK || status == Z_BUF_ERROR);
  }

  // The block just used becomes part of the last 32 KiB of output that the
  // next MSZIP block may refer back into.
  void KeepHistory() {
    if (folder_.compression != kCompressionMszip || blockSize_ == 0) return;
    // Example: 32768 bytes of history followed by a 20000-byte block give total 52768; the last
    // 32768 bytes, starting at offset 20000, move to the front.
    const uint32_t total = static_cast<uint32_t>(blockOffset_) + blockSize_;
    const uint32_t keep = std::min(total, kBlockSize);
    std::memmove(window_.data(), window_.data() + (total - keep), keep);
    historySize_ = keep;
  }

  // Messages are prefixed with the folder's index, for example "folder 2 is damaged: it is
  // truncated".
  bool Fail(std::string& error, const char* why) const {
    error = "folder " + std::to_string(index_) + " is damaged: " + why;
    return false;
  }

  const Archive& archive_;
  const uint8_t dataReserve_;
  libdeflate_decompressor* fast_;
  z_stream inflater_{};
  bool ready_ = false;
  FolderEntry folder_;
  uint16_t index_ = 0;
  uint32_t nextBlock_ = 0;
  uint64_t nextOffset_ = 0;
  uint64_t blockStart_ = 0;
  uint32_t blockSize_ = 0;
  size_t blockOffset_ = 0;
  uint32_t historySize_ = 0;
  bool usesHistory_ = false;
  std::vector<uint8_t> input_ = std::vector<uint8_t>(65536);
  // History (up to 32 KiB) followed by the current block (up to 64 KiB uncompressed).
  std::vector<uint8_t> window_ = std::vector<uint8_t>(kBlockSize + 65536);
};

// Loops over short writes and EINTR; writing 0 bytes counts as failure.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One call's extraction: folders are independent, so up to one thread per
// processor each takes the next folder and writes its files.
class Extraction {
 public:
  // Holds references only, so the archive, the layout and the descriptor must outlive Run.
  Extraction(const Archive& archive, const Layout& layout, int folderFd)
      : archive_(archive), layout_(layout), folderFd_(folderFd) {}

  bool Run(std::string& error) {
    // Duplicate names: the platform creates or truncates, so the last entry wins.
    std::map<std::string, size_t> lastByName;
    // Example: entries 0 "a", 1 "b" and 2 "a" give a→2 and b→1, so entry 0 is never written.
    for (size_t i = 0; i < layout_.files.size(); ++i) lastByName[layout_.files[i].fileName] = i;
    byFolder_.resize(layout_.folders.size());
    // Indexing by entry.folder relies on ExtractCabinet having checked it against the folder
    // count.
    for (const auto& [name, index] : lastByName) byFolder_[layout_.files[index].folder].push_back(index);
    for (auto& files : byFolder_) {
      // Sorting by offset, then size, then index keeps each folder's stream moving mostly forward.
      std::sort(files.begin(), files.end(), [this](size_t a, size_t b) {
        const CabinetEntry& x = layout_.files[a];
        const CabinetEntry& y = layout_.files[b];
        return std::tie(x.offsetInFolder, x.size, a) < std::tie(y.offsetInFolder, y.size, b);
      });
    }
    const size_t busyFolders = static_cast<size_t>(
        std::count_if(byFolder_.begin(), byFolder_.end(), [](const auto& files) { return !files.empty(); }));
    // Example: 4 processors and 2 busy folders give 2 threads, 16 processors and 20 folders give
    // 8, and a hardware_concurrency of 0 is clamped to 1.
    const size_t threads = std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(), busyFolders), 1, 8);

    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i) helpers.emplace_back([this] { Work(); });
    // The calling thread works as well, so `threads` counts it.
    Work();
    for (auto& helper : helpers) helper.join();
    if (!failed_) return true;
    // Files created by any thread are removed by name relative to the target folder, including
    // those completed before the failure.
    for (const std::string& name : created_) ::unlinkat(folderFd_, name.c_str(), 0);
    error = error_;
    return false;
  }

 private:
  void Work() {
    FolderStream stream(archive_, layout_.dataReserve);
    if (!stream.ready()) {
      Fail("out of memory for the decompressor");
      return;
    }
    for (;;) {
      // fetch_add hands each folder to exactly one thread.
      const size_t f = nextFolder_.fetch_add(1);
      if (f >= byFolder_.size()) return;
      if (byFolder_[f].empty()) continue;
      stream.Start(layout_.folders[f], static_cast<uint16_t>(f));
      for (size_t index : byFolder_[f]) {
        // failed_ is checked between files, so the other threads stop after any failure.
        if (failed_ || !ExtractFile(stream, layout_.files[index])) return;
      }
    }
  }

  bool Fail(std::string message) {
    std::lock_guard lock(mutex_);
    // Only the first failure's message is kept.
    if (!failed_.exchange(true)) error_ = std::move(message);
    return false;
  }

  bool ExtractFile(FolderStream& stream, const CabinetEntry& entry) {
    // O_NOFOLLOW makes the open fail on a symbolic link at that name, and O_TRUNC overwrites an
    // existing file; the mode is reduced by the umask.
    Descriptor out(::openat(folderFd_, entry.fileName.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) return Fail("cannot create '" + entry.fileName + "': " + std::strerror(errno));
    {
      std::lock_guard lock(mutex_);
      // The name is recorded before writing, so the cleanup in Run also removes partly written
      // files.
      created_.push_back(entry.fileName);
    }

    uint64_t position = entry.offsetInFolder;
    const uint64_t end = position + entry.size;
    // Entries sorted by offset only go back when two share data: start over.
    if (entry.size > 0 && position < stream.blockStart()) stream.Restart();
    while (position < end) {
      // Blocks wholly before `position` are decoded but not written.
      while (stream.blockEnd() <= position) {
        std::string why;
        if (!stream.Next(why)) return Fail("cannot unpack '" + entry.fileName + "': " + why);
      }
      const uint64_t from = position - stream.blockStart();
      // Example: with a block covering 32768–65535 and an entry at 40000 of size 30000, from =
      // 7232 and n = 25536; the rest comes from the next block.
      const uint64_t n = std::min(end, stream.blockEnd()) - position;
      if (!WriteAll(out.get(), stream.blockData() + from, static_cast<size_t>(n)))
        return Fail("cannot write '" + entry.fileName + "': " + std::strerror(errno));
      position += n;
    }
    // Attributes before the time (neither changes the last-write time); a date
    // that is no calendar date leaves the time of unpacking.
    if (!SetFileAttributesOf(out.get(), entry.attributes & kArchivedFileAttributes))
      return Fail("cannot set the attributes of '" + entry.fileName + "': " + std::strerror(errno));
    std::time_t ignored;
    // TimeFromDosDateTime only validates the date; its result is not used.
    if (TimeFromDosDateTime(entry.dateTime, ignored) && !SetFileLastWriteDosTimeOf(out.get(), entry.dateTime))
      return Fail("cannot set the time of '" + entry.fileName + "': " + std::strerror(errno));
    // The descriptor is released, so it is not closed twice; close is checked because a write
    // error can first appear there.
    if (::close(out.release()) != 0) return Fail("cannot write '" + entry.fileName + "': " + std::strerror(errno));
    return true;
  }

  const Archive& archive_;
  const Layout& layout_;
  const int folderFd_;
  std::vector<std::vector<size_t>> byFolder_;
  std::atomic<size_t> nextFolder_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::string error_;
  std::vector<std::string> created_;
};

// Callers may pass no error string.
void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

}  // namespace

// The tables are not read, so an archive with a damaged layout still counts as a cabinet.
bool IsCabinet(const std::filesystem::path& archivePath) {
  Archive archive;
  std::string ignored;
  uint8_t header[kHeaderSize];
  return archive.Open(archivePath, ignored) && ReadHeader(archive, header);
}

// `entries` is left untouched on failure and may hold entries with an empty fileName.
bool ListCabinet(const std::filesystem::path& archivePath, std::vector<CabinetEntry>& entries, std::string* error) {
  Archive archive;
  Layout layout;
  std::string why;
  if (!archive.Open(archivePath, why) || !ReadLayout(archive, layout, why)) {
    SetError(error, "'" + archivePath.string() + "': " + why);
    return false;
  }
  entries = std::move(layout.files);
  return true;
}

bool ExtractCabinet(const std::filesystem::path& archivePath, const std::filesystem::path& targetFolder,
                    std::string* error) {
  Archive archive;
  Layout layout;
  std::string why;
  if (!archive.Open(archivePath, why) || !ReadLayout(archive, layout, why)) {
    SetError(error, "'" + archivePath.string() + "': " + why);
    return false;
  }
  // Every entry is checked before the first file is written.
  for (const CabinetEntry& entry : layout.files) {
    // Checking every entry first means a bad one leaves the target folder unchanged.
    if (entry.fileName.empty()) {
      SetError(error, "'" + archivePath.string() + "': the entry name '" + entry.name +
                          "' is not a plain file name; nothing was unpacked");
      return false;
    }
    // The values 0xFFFD to 0xFFFF mark data that continues across cabinets.
    if (entry.folder >= kFolderContinuedFromPrevious) {
      SetError(error, "'" + archivePath.string() + "': '" + entry.fileName +
                          "' continues across cabinets, which is not supported");
      return false;
    }
    if (entry.folder >= layout.folders.size()) {
      SetError(error, "'" + archivePath.string() + "': '" + entry.fileName + "' names a folder the cabinet lacks");
      return false;
    }
  }
  // Files are created with openat relative to this descriptor, so every entry lands in this one
  // folder even if the path changes meanwhile.
  Descriptor folder(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    SetError(error, "cannot open the folder '" + targetFolder.string() + "': " + std::strerror(errno));
    return false;
  }
  Extraction extraction(archive, layout, folder.get());
  if (!extraction.Run(why)) {
    SetError(error, "'" + archivePath.string() + "': " + why);
    return false;
  }
  return true;
}

}  // namespace platform
