// Cabinet writer: stands in for the platform's cabinet compression interface
// (create with parameters, add files, flush). MSZIP for every file.
// State: the archive itself, written under a temporary name in its folder and
// renamed into place when the flush succeeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_attributes.h"

namespace platform {

struct CabinetParameters {
  // The archive may not grow beyond this (there is only ever one cabinet).
  uint64_t maxCabinetSize = 0x40000000;
  // A new compression folder starts once a folder holds this many input bytes.
  uint32_t folderThreshold = 0x100000;
  uint16_t setId = 12345;
  // Number of this cabinet in its set, counted from 1 (stored 0-based).
  uint16_t cabinetNumber = 1;
  // Disk of the set: only named by multi-disk sets, which this writer never makes.
  uint16_t diskNumber = 0;
  // Compression threads: 0 = one per processor.
  unsigned threads = 0;
};

class CabinetWriter {
 public:
  // Nothing is written before Flush.
  explicit CabinetWriter(std::filesystem::path archive, const CabinetParameters& parameters = {});
  // A writer destroyed before a successful Flush leaves no archive behind.
  ~CabinetWriter();
  CabinetWriter(const CabinetWriter&) = delete;
  CabinetWriter& operator=(const CabinetWriter&) = delete;

  // Queues a source file under `name` (as stored: the system ANSI code page, a
  // plain file name). Attributes are masked to read-only, hidden, system and
  // archive. The source must be a readable regular file; its size is taken now
  // and must not change before Flush. False (and Error()) on a bad name, a
  // missing or unreadable source, or a cabinet that would overflow; after that
  // the writer takes no more files and Flush writes nothing.
  bool AddFile(const std::filesystem::path& source, std::string_view name, DosDateTime dateTime,
               uint32_t attributes);

  // Compresses every queued file, streaming the sources, and puts the archive
  // in place. On failure no file exists under the archive's name that this
  // writer made (an older archive of that name is left as it was). Once only.
  bool Flush();

  // What went wrong last, for logs; empty after success.
  const std::string& Error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
