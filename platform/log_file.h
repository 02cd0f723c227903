// Appending lines to text logs (the C runtime's append mode).
// State: the named file, created when missing.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Appends `line` with a single write, so that lines of other threads and
// processes appending to the same file never land inside it. False when the
// file can't be opened or the whole line couldn't be written.
bool AppendToFile(const std::filesystem::path& path, std::string_view line);

}  // namespace platform
