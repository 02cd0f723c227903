// Cabinet reader: stands in for the platform's cabinet decompression interface
// (is-a-cabinet test, copy every file out). Uncompressed and MSZIP folders,
// including MSZIP blocks that refer to the history of the blocks before them.
// State: none beyond each call; calls on several threads at once are safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_attributes.h"

namespace platform {

struct CabinetEntry {
  std::string name;      // as stored
  std::string fileName;  // as a file name here (UTF-8); empty when it is not a plain file name
  uint32_t size = 0;
  uint16_t folder = 0;
  uint32_t offsetInFolder = 0;
  DosDateTime dateTime;
  uint16_t attributes = 0;  // as stored
};

// True when the file starts with a cabinet header of a version this reader knows.
bool IsCabinet(const std::filesystem::path& archive);

// Reads the file table. False (and `error`) when the archive is not a cabinet
// or its header and tables are damaged.
bool ListCabinet(const std::filesystem::path& archive, std::vector<CabinetEntry>& entries,
                 std::string* error = nullptr);

// Unpacks every file into `targetFolder` (which must exist) under its name in
// the cabinet; the last-write time becomes the entry's DOS date and time read as
// local time, and the attributes the entry's read-only, hidden, system and
// archive bits. An entry whose name is not a plain file name ("..", "\x", "/x",
// "C:x", "a\b") fails the whole extraction before anything is written. Files
// are created or truncated, never followed through symbolic links. On failure
// the files this call created are removed again and `error` says why.
bool ExtractCabinet(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                    std::string* error = nullptr);

}  // namespace platform
