// The update client's switchable log, "halcor.log": off unless the machine's
// switch HKEY_LOCAL_MACHINE\SOFTWARE\Glimra "debug" equals "1" (any case);
// when on, one time-stamped line per message in
// <shared documents>/Glimra/log/halcor.log, ANSI text, each line written
// under the named mutex "Global\MLOGhalcor.log" that every process logging
// to that file shares.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/named_mutex.h"
#include "platform/wide_format.h"

namespace halcor {

inline constexpr char16_t kUpdateLogFileName[] = u"halcor.log";

class CMLog {
 public:
  // The process's log, created at the first call.
  static CMLog& Get();

  // Reads the switch and, when it is on, makes the log folder and opens the mutex.
  CMLog();
  CMLog(const CMLog&) = delete;
  CMLog& operator=(const CMLog&) = delete;

  // Formats the message (cut at 1024 characters) and appends one line.
  // Returns 1 when the log is on, 0 when off. Never changes the calling
  // thread's last-error value.
  template <typename... Args>
  int Write(std::u16string_view format, const Args&... args) {
    if (!enabled_) return 0;
    return WriteArgs(format, {platform::FormatArg(args)...});
  }
  int WriteArgs(std::u16string_view format, std::initializer_list<platform::FormatArg> args);

  bool enabled() const { return enabled_ != 0; }
  // The log file; empty when the log is off or has no folder.
  const std::u16string& path() const { return path_; }

 private:
  int enabled_ = 0;
  std::u16string path_;
  std::unique_ptr<platform::NamedMutex> mutex_;
};

// The log as the update client's code writes to it.
inline CMLog& UpdateLog() { return CMLog::Get(); }

}  // namespace halcor
