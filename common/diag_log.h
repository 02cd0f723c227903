// The switchable diagnostic log that the kernel, the HTTP agent and the
// launcher each carry: off unless the machine's debug switch is set, and then
// one time-stamped line per message in the module's own file.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/wide_format.h"

namespace common {

class CDiagLog {
 public:
  // Reads the switch (HKEY_LOCAL_MACHINE\SOFTWARE\vantroclient, "debug" equal to
  // "1" in any case) once, and when it is on creates the log folder
  // <shared documents>/vantroclient/log.
  CDiagLog();
  CDiagLog(const CDiagLog&) = delete;
  CDiagLog& operator=(const CDiagLog&) = delete;

  // Appends the module's file name to the folder. Does nothing while the log is
  // off, or when the folder couldn't be found.
  void SetFileName(std::u16string_view fileName);

  // Formats the message (cut at 1024 characters) and appends one line. Returns
  // 1 when the log is on, 0 when it is off (the message isn't even formatted).
  // Never changes the calling thread's last-error value.
  template <typename... Args>
  int Write(std::u16string_view format, const Args&... args) {
    if (!enabled_) return 0;
    return WriteArgs(format, {platform::FormatArg(args)...});
  }
  int WriteArgs(std::u16string_view format, std::initializer_list<platform::FormatArg> args);

  bool enabled() const { return enabled_ != 0; }
  std::u16string path() const;

 private:
  int enabled_ = 0;
  mutable std::mutex lock_;
  std::u16string path_;  // the folder, then the full file path once named
};

}  // namespace common

// Defines a module's log accessor and names its file when the module is
// loaded. Use once per module, in one source file of that module, for example
//   VANTRO_MODULE_DIAG_LOG(KernelLog, u"Velmor.log")
// Modules are built with hidden symbols, so each one keeps its own log object.
#define VANTRO_MODULE_DIAG_LOG(accessor, fileName)                          \
  common::CDiagLog& accessor() {                                            \
    static common::CDiagLog log;                                            \
    return log;                                                             \
  }                                                                         \
  namespace {                                                               \
  [[maybe_unused]] const bool accessor##Named = (accessor().SetFileName(fileName), true); \
  }
