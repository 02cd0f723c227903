// Whether a new file can be created in a folder: a probe file is created
// there and removed again. Nothing else in the folder is touched: when a file
// (or anything else) already has the probe's name, it stays as it is and a
// file of a unique name beginning with the probe's name is used instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct WriteProbeOutcome {
  bool writable = false;
  std::u16string reason;  // why no file could be created, or why the probe stayed; empty otherwise
};

WriteProbeOutcome ProbeFolderWrite(const std::filesystem::path& folder, std::string_view probeName);

}  // namespace platform
