/*
 * Builds an MSZIP cabinet from regular files in two phases. AddFile only checks each source,
 * assigns it to a folder and grows the planned header size; no data is read yet. Flush, allowed
 * once, writes into a uniquely named temporary file beside the archive. WriteBody reads the files
 * in the order they were added, packs their bytes into blocks grouped into jobs, compresses the
 * jobs inline or on a thread pool, and writes the records strictly in the order they were handed
 * out, just after the space kept for the header. The header is then written at offset zero, and
 * the file is synced, closed and renamed over the archive.
 */
#include "platform/cabinet_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cabinet_format.h"

namespace platform {

namespace {

using namespace cabinet;

// libdeflate's level 5 compresses about as well as zlib's default level, in
// well under half the time.
constexpr int kCompressionLevel = 5;
// Blocks handed to a compression thread at once (1 MiB of input).
constexpr uint32_t kBlocksPerJob = 32;
// The worst MSZIP block: "CK", a stored deflate block header, the data.
constexpr uint32_t kMaxRecordSize = kDataHeaderSize + 2 + 5 + kBlockSize;

// Formats an error as the quoted path followed by the system message for `error`, usually the
// current errno.
std::string Describe(const std::filesystem::path& path, int error) {
  return "'" + path.string() + "': " + std::strerror(error);
}

// Owns one POSIX descriptor, with -1 meaning none; it closes the descriptor on destruction, on
// Reset or on Close.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes and reports whether the close succeeded (a late write error shows here).
  bool Close() {
    // The descriptor is cleared before close, so the destructor never closes it a second time,
    // even when close fails.
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Writes at an explicit offset without moving the file position, so the header can go to offset
// zero after the body. Partial writes and EINTR are retried; on other errors errno is left for the
// caller's message.
bool WriteAllAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The compressor may be null when allocation fails; both users check for that before compressing.
struct Deflater {
  Deflater() : compressor(libdeflate_alloc_compressor(kCompressionLevel)) {}
  ~Deflater() { libdeflate_free_compressor(compressor); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  libdeflate_compressor* compressor;
};

// A run of whole data blocks, compressed by one thread into finished block records.
struct Job {
  // Block i of the job is read into bytes i*kBlockSize onward; the buffer is sized for a full job
  // up front.
  std::vector<uint8_t> input = std::vector<uint8_t>(size_t{kBlocksPerJob} * kBlockSize);
  // Parallel to blockFolders: one entry per finished block, giving its uncompressed size. Only the
  // last block of a folder can be short.
  std::vector<uint32_t> blockSizes;
  std::vector<uint16_t> blockFolders;
  std::vector<uint8_t> output;
  bool done = false;
  bool failed = false;

  bool Full() const { return blockSizes.size() == kBlocksPerJob; }
  uint8_t* NextSlot() { return input.data() + blockSizes.size() * size_t{kBlockSize}; }

  // Each block is a complete deflate stream of its own: valid MSZIP, and what
  // lets any block be compressed on any thread.
  void Compress(libdeflate_compressor* compressor) {
    // Sized for the worst record of every block, then trimmed at the end to what was actually
    // written.
    output.resize(blockSizes.size() * size_t{kMaxRecordSize});
    size_t at = 0;
    for (size_t i = 0; i < blockSizes.size(); ++i) {
      const uint8_t* in = input.data() + i * size_t{kBlockSize};
      const uint32_t size = blockSizes[i];
      uint8_t* record = output.data() + at;
      uint8_t* payload = record + kDataHeaderSize;
      payload[0] = 'C';
      payload[1] = 'K';
      // The output limit is size+4. If deflate cannot fit in that, it returns 0 and the data is
      // stored instead: a final stored block header (0x01, LEN, NLEN) plus the raw bytes, so
      // packed is size+5.
      size_t packed = libdeflate_deflate_compress(compressor, in, size, payload + 2, size + 4);
      if (packed == 0) {  // incompressible: one stored block
        payload[2] = 0x01;
        WriteLe16(payload + 3, static_cast<uint16_t>(size));
        WriteLe16(payload + 5, static_cast<uint16_t>(~size));
        std::memcpy(payload + 7, in, size);
        packed = size + 5;
      }
      // The record's compressed size counts the "CK" signature. Both sizes are written before the
      // checksum so that it covers them together with the payload.
      const uint16_t dataSize = static_cast<uint16_t>(packed + 2);
      WriteLe16(record + 4, dataSize);
      WriteLe16(record + 6, static_cast<uint16_t>(size));
      WriteLe32(record, DataBlockChecksum(record + 4, 4, payload, dataSize));
      at += kDataHeaderSize + dataSize;
    }
    output.resize(at);
  }
};

// Compression threads for one flush; jobs finish in any order and are taken
// back in the order they were handed out.
class CompressorPool {
 public:
  // Each worker owns its own Deflater, because a libdeflate compressor is used by one thread at a
  // time.
  explicit CompressorPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
  }
  // Workers leave at their next wait even while jobs are still queued. A job already being
  // compressed is finished before join returns, so its memory must outlive the pool.
  ~CompressorPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }
  CompressorPool(const CompressorPool&) = delete;
  CompressorPool& operator=(const CompressorPool&) = delete;

  void Submit(Job* job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_one();
  }

  // done is set under the same mutex, so the predicate reads it safely.
  void Wait(Job* job) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [job] { return job->done; });
  }

 private:
  void Run() {
    Deflater deflater;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;  // a failed flush: what is queued is not needed
        job = queue_.front();
        queue_.pop_front();
      }
      // A worker whose compressor could not be allocated marks each job it takes as failed;
      // writeOldest turns this into an error.
      if (deflater.compressor)
        job->Compress(deflater.compressor);
      else
        job->failed = true;
      {
        std::lock_guard lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// offsetInFolder is the file's uncompressed byte offset within its folder's data stream.
struct Entry {
  std::filesystem::path source;
  std::string name;
  DosDateTime dateTime;
  uint16_t attributes = 0;
  uint32_t size = 0;
  uint16_t folder = 0;
  uint32_t offsetInFolder = 0;
};

// input counts the uncompressed bytes assigned to the folder. firstBlockOffset and blocks stay
// zero until WriteBody sets them.
struct Folder {
  uint64_t input = 0;
  uint32_t firstBlockOffset = 0;
  uint32_t blocks = 0;
  bool started = false;
};

}  // namespace

struct CabinetWriter::State {
  std::filesystem::path archive;
  CabinetParameters parameters;
  std::string error;
  std::vector<Entry> entries;
  std::vector<Folder> folders;
  // Starts at the fixed header and grows by one folder entry per folder and by one file entry plus
  // name and terminator per file. The body is written right after it.
  uint64_t headerSize = kHeaderSize;
  bool flushed = false;
  bool addFailed = false;  // an archive missing a file is never written

  // Returns false, so callers can write `return Fail(...)` or `ok = Fail(...)`.
  bool Fail(std::string message) {
    error = std::move(message);
    return false;
  }

  bool Add(const std::filesystem::path& source, std::string_view name, DosDateTime dateTime,
           uint32_t attributes);
  bool Flush();
  bool WriteBody(int out, uint64_t& end);
  std::vector<uint8_t> HeaderBytes(uint64_t cabinetSize) const;
};

CabinetWriter::CabinetWriter(std::filesystem::path archive, const CabinetParameters& parameters)
    : state_(std::make_unique<State>()) {
  state_->archive = std::move(archive);
  state_->parameters = parameters;
}

CabinetWriter::~CabinetWriter() = default;

const std::string& CabinetWriter::Error() const { return state_->error; }

bool CabinetWriter::AddFile(const std::filesystem::path& source, std::string_view name, DosDateTime dateTime,
                            uint32_t attributes) {
  // After one failed add, each later AddFile fails too, and Flush refuses to write.
  if (state_->addFailed) return state_->Fail("an earlier file could not be added");
  if (state_->Add(source, name, dateTime, attributes)) return true;
  state_->addFailed = true;
  return false;
}

bool CabinetWriter::Flush() { return state_->Flush(); }

bool CabinetWriter::State::Add(const std::filesystem::path& source, std::string_view name,
                               DosDateTime dateTime, uint32_t attributes) {
  if (flushed) return Fail("the cabinet is already flushed");
  if (EntryFileName(name, false).empty())
    return Fail("'" + std::string(name) + "' is not a plain file name for a cabinet entry");
  // The file count is stored in a 16-bit header field.
  if (entries.size() >= 0xFFFF) return Fail("a cabinet holds at most 65535 files");

  // Non-blocking, so that a FIFO fails the regular-file test instead of waiting.
  FileDescriptor fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return Fail("cannot open " + Describe(source, errno));
  if (!S_ISREG(st.st_mode)) return Fail("'" + source.string() + "' is not a regular file");
  // A file is never split across folders, so no single file may exceed one folder's block limit.
  constexpr uint64_t kMaxFolderInput = uint64_t{kMaxBlocksPerFolder} * kBlockSize;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kMaxFolderInput) return Fail("'" + source.string() + "' is too large for a cabinet");

  // A new folder once the current one has reached the threshold, or when this
  // file would overflow its block count.
  if (folders.empty() || folders.back().input >= parameters.folderThreshold ||
      folders.back().input + size > kMaxFolderInput) {
    // A file never splits, so a folder can pass the threshold by up to one file. Example:
    // threshold T and a folder holding T-1 bytes takes a file of 10 bytes; the next file opens a
    // new folder. Empty files join the current folder.
    if (folders.size() >= 0xFFFF) return Fail("a cabinet holds at most 65535 folders");
    folders.emplace_back();
    headerSize += kFolderEntrySize;
  }
  headerSize += kFileEntrySize + name.size() + 1;

  Entry entry;
  entry.source = source;
  entry.name = std::string(name);
  entry.dateTime = dateTime;
  entry.attributes = static_cast<uint16_t>(attributes & kArchivedFileAttributes);
  entry.size = static_cast<uint32_t>(size);
  entry.folder = static_cast<uint16_t>(folders.size() - 1);
  // The offset is read before the size is added, so each folder's files lie back to back in the
  // order they were added.
  entry.offsetInFolder = static_cast<uint32_t>(folders.back().input);
  folders.back().input += size;
  entries.push_back(std::move(entry));
  return true;
}

bool CabinetWriter::State::WriteBody(int out, uint64_t& end) {
  uint64_t totalBlocks = 0;
  // Blocks never span folders, so each folder is rounded up on its own. Example: 2.5 blocks of
  // input make 3 blocks.
  for (const Folder& folder : folders) totalBlocks += (folder.input + kBlockSize - 1) / kBlockSize;
  const uint64_t totalJobs = (totalBlocks + kBlocksPerJob - 1) / kBlocksPerJob;
  unsigned threads = parameters.threads ? parameters.threads : std::thread::hardware_concurrency();
  // The thread count is capped at the number of jobs and kept between 1 and 16;
  // hardware_concurrency may report 0. Example: 8 cores and 3 jobs give 3 threads, and no data
  // gives 1. One thread compresses inline with no pool.
  threads = static_cast<unsigned>(std::clamp<uint64_t>(std::min<uint64_t>(threads, totalJobs), 1, 16));

  // Jobs handed out and not yet written, oldest first; bounded so that memory
  // stays a few MiB whatever the input. Declared before the pool: the pool's
  // threads are joined before the jobs they may still hold are freed.
  std::deque<std::unique_ptr<Job>> pending;
  std::optional<CompressorPool> pool;
  std::optional<Deflater> inline_;
  if (threads > 1) {
    pool.emplace(threads);
  } else {
    inline_.emplace();
    if (!inline_->compressor) return Fail("out of memory for the compressor");
  }
  // Once this many jobs are pending, submit writes the oldest one. Example: 4 threads allow 9 live
  // jobs.
  const size_t maxPending = size_t{threads} * 2 + 1;
  uint16_t nextFolderToStart = 0;

  auto writeOldest = [&]() -> bool {
    std::unique_ptr<Job> job = std::move(pending.front());
    pending.pop_front();
    if (pool) pool->Wait(job.get());
    if (job->failed) return Fail("out of memory for the compressor");
    size_t at = 0;
    for (size_t i = 0; i < job->blockSizes.size(); ++i) {
      const uint16_t f = job->blockFolders[i];
      // Each folder up to this block's folder that has not started gets this block's file offset.
      // A folder holding only empty files thus shares its offset with the next folder, with zero
      // blocks.
      for (; nextFolderToStart <= f; ++nextFolderToStart) folders[nextFolderToStart].firstBlockOffset = static_cast<uint32_t>(end + at);
      ++folders[f].blocks;
      // Each record's length is its header plus the compressed size stored at byte 4.
      at += kDataHeaderSize + ReadLe16(job->output.data() + at + 4);
    }
    // Checked before writing, so the file never grows past the limit or past the 32-bit offsets
    // the header stores.
    if (end + job->output.size() > parameters.maxCabinetSize || end + job->output.size() > 0xFFFFFFFFu)
      return Fail("the archive would exceed the largest cabinet allowed");
    if (!WriteAllAt(out, job->output.data(), job->output.size(), end))
      return Fail("cannot write " + Describe(archive, errno));
    end += job->output.size();
    return true;
  };
  // Without a pool, the job is compressed at once on this thread and already counts as done when
  // it is queued.
  auto submit = [&](std::unique_ptr<Job> job) -> bool {
    if (pool) {
      pool->Submit(job.get());
    } else {
      job->Compress(inline_->compressor);
      job->done = true;
    }
    pending.push_back(std::move(job));
    return pending.size() < maxPending || writeOldest();
  };

  auto job = std::make_unique<Job>();
  // Adds a finished block to the current job. A full job is submitted and replaced by an empty
  // one, even when submit failed.
  auto finishBlock = [&](uint16_t folder, uint32_t size) -> bool {
    job->blockSizes.push_back(size);
    job->blockFolders.push_back(folder);
    if (!job->Full()) return true;
    bool ok = submit(std::move(job));
    job = std::make_unique<Job>();
    return ok;
  };

  // Add only ever appends to the last folder, so the entries are already grouped by folder and one
  // pass over them is enough.
  size_t next = 0;
  for (uint16_t f = 0; f < folders.size(); ++f) {
    uint32_t fill = 0;
    for (; next < entries.size() && entries[next].folder == f; ++next) {
      const Entry& entry = entries[next];
      // Add kept no descriptor, so the file is opened again and checked against the size that was
      // planned.
      FileDescriptor fd(::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      struct stat st {};
      if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return Fail("cannot open " + Describe(entry.source, errno));
      if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != entry.size)
        return Fail("'" + entry.source.string() + "' changed size after it was added");
      ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      uint32_t remaining = entry.size;
      while (remaining > 0) {
        // Reads no more than the room left in the block and the bytes left in the file, so one
        // block can hold the end of one file and the start of the next. Example: files of 1.5
        // blocks and 1 block give two full blocks and a half block.
        ssize_t n = ::read(fd.get(), job->NextSlot() + fill, std::min(remaining, kBlockSize - fill));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail("cannot read " + Describe(entry.source, errno));
        // End of file before the recorded size was reached.
        if (n == 0) return Fail("'" + entry.source.string() + "' changed size after it was added");
        fill += static_cast<uint32_t>(n);
        remaining -= static_cast<uint32_t>(n);
        if (fill == kBlockSize) {
          if (!finishBlock(f, fill)) return false;
          fill = 0;
        }
      }
    }
    // A folder's short last block closes it; the next folder starts a fresh block, though it may
    // share a job.
    if (fill > 0 && !finishBlock(f, fill)) return false;
  }
  if (!job->blockSizes.empty() && !submit(std::move(job))) return false;
  while (!pending.empty()) {
    if (!writeOldest()) return false;
  }
  // Folders after the last block, which hold only empty files, point at the end of the body.
  for (; nextFolderToStart < folders.size(); ++nextFolderToStart)
    folders[nextFolderToStart].firstBlockOffset = static_cast<uint32_t>(end);
  return true;
}

std::vector<uint8_t> CabinetWriter::State::HeaderBytes(uint64_t cabinetSize) const {
  // Header fields that are not written here stay zero.
  uint8_t head[kHeaderSize] = {};
  uint8_t* p = head;
  std::memcpy(p, "MSCF", 4);
  WriteLe32(p + 8, static_cast<uint32_t>(cabinetSize));
  // The file entries start right after the fixed header and the folder entries.
  WriteLe32(p + 16, static_cast<uint32_t>(kHeaderSize + kFolderEntrySize * folders.size()));
  p[24] = kVersionMinor;
  p[25] = kVersionMajor;
  WriteLe16(p + 26, static_cast<uint16_t>(folders.size()));
  WriteLe16(p + 28, static_cast<uint16_t>(entries.size()));
  WriteLe16(p + 30, 0);  // one cabinet, no reserved space
  WriteLe16(p + 32, parameters.setId);
  // Stored as cabinetNumber minus one; both 0 and 1 are stored as 0.
  WriteLe16(p + 34, static_cast<uint16_t>(parameters.cabinetNumber ? parameters.cabinetNumber - 1 : 0));
  // Zero-filled, so every name's terminating byte, already counted in headerSize, is in place.
  std::vector<uint8_t> bytes(headerSize, 0);
  std::memcpy(bytes.data(), head, kHeaderSize);
  p = bytes.data() + kHeaderSize;
  for (const Folder& folder : folders) {
    WriteLe32(p, folder.firstBlockOffset);
    WriteLe16(p + 4, static_cast<uint16_t>(folder.blocks));
    WriteLe16(p + 6, kCompressionMszip);
    p += kFolderEntrySize;
  }
  for (const Entry& entry : entries) {
    WriteLe32(p, entry.size);
    WriteLe32(p + 4, entry.offsetInFolder);
    WriteLe16(p + 8, entry.folder);
    WriteLe16(p + 10, entry.dateTime.date);
    WriteLe16(p + 12, entry.dateTime.time);
    WriteLe16(p + 14, entry.attributes);
    std::memcpy(p + kFileEntrySize, entry.name.data(), entry.name.size());
    p += kFileEntrySize + entry.name.size() + 1;
  }
  return bytes;
}

bool CabinetWriter::State::Flush() {
  if (flushed) return Fail("the cabinet is already flushed");
  // Set before any check, so every outcome is final and a second Flush fails.
  flushed = true;
  if (addFailed) return Fail(error + " (so no archive was written)");
  if (headerSize > parameters.maxCabinetSize) return Fail("the archive would exceed the largest cabinet allowed");

  // A name of this process and call beside the archive, so the final rename
  // stays within one file system and concurrent writers never meet.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = archive;
  // O_EXCL fails instead of reusing a file that already has this name.
  temporary += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
  FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) return Fail("cannot create " + Describe(temporary, errno));

  // The body begins where the planned header ends. The header is written last, once the block
  // offsets, block counts and total size are known.
  uint64_t end = headerSize;
  bool ok = WriteBody(out.get(), end);
  if (ok) {
    std::vector<uint8_t> header = HeaderBytes(end);
    // fsync comes before close and rename, so the data is on disk before the archive name refers
    // to it; a failed close also counts.
    if (!WriteAllAt(out.get(), header.data(), header.size(), 0) || ::fsync(out.get()) != 0 || !out.Close())
      ok = Fail("cannot write " + Describe(archive, errno));
  }
  if (ok && ::rename(temporary.c_str(), archive.c_str()) != 0) ok = Fail("cannot create " + Describe(archive, errno));
  if (!ok) {
    // Closes the temporary file if it is still open, ignoring the result, before removing it.
    out.Reset();
    ::unlink(temporary.c_str());
    return false;
  }
  // A successful flush leaves no error message behind.
  error.clear();
  return true;
}

}  // namespace platform
