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

namespace platform {

// A program started by ShellExecuteEx that the caller may wait for (the
// process handle the shell hands back on request). Closing it without
// waiting leaves the program running; it is reaped by a watcher thread.
class ShellProcess {
 public:
  ShellProcess() = default;
  explicit ShellProcess(int pid) : pid_(pid) {}
  ~ShellProcess();
  ShellProcess(ShellProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ShellProcess& operator=(ShellProcess&& other) noexcept;
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  bool valid() const { return pid_ > 0; }
  // Waits without time limit for the program to end; its exit status, or -1
  // when it ended by a signal or there is no process.
  int Wait();

 private:
  int pid_ = -1;
};

// Starts `program` as ShellExecute does ("open", no parameters unless given)
// but keeps the process: the result is kShellStarted with `process` set, or
// the reason it did not start. A downloaded file is a program here as it is
// on the platform the design came from: a regular file that lacks the
// execute permission gets it for its owner before it is started.
long ShellExecuteEx(const std::filesystem::path& program, std::u16string_view parameters, ShellProcess& process,
                    const std::filesystem::path& folder = {});

}  // namespace platform
