// Starts a program the way the platform's shell "open" verb does: the
// program runs on its own, the caller neither waits for it nor hears of it
// again. The parameter text reaches the program whole, as its one argument
// (the platform hands a program its command line as one text), so blanks
// and leading blanks in it arrive unchanged.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Results as the shell gives them: above 32 started; 32 or less is the
// reason it did not start.
inline constexpr long kShellStarted = 42;
inline constexpr long kShellFileNotFound = 2;
inline constexpr long kShellAccessDenied = 5;
inline constexpr long kShellOutOfResources = 0;

// `verb` must be "open" (or empty, which means the same); `folder` is the
// program's working folder (empty: the caller's). The started program is
// not a child the caller must reap: it is handed to the system at once.
long ShellExecute(std::u16string_view verb, const std::filesystem::path& program, std::u16string_view parameters,
                  const std::filesystem::path& folder = {});

}  // namespace platform
