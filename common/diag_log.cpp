#include "common/diag_log.h"

#include "common/log_line.h"
#include "platform/last_error.h"

namespace common {

CDiagLog::CDiagLog() {
  if (!LogSwitchOn(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient")) return;
  enabled_ = 1;
  // On, but with nowhere to write when there is no folder: lines are lost.
  path_ = CreateLogFolder("vantroclient");
}

void CDiagLog::SetFileName(std::u16string_view fileName) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Without a folder the name alone would be a path relative to whatever the
  // current directory is: leave the path empty so that writes are dropped.
  if (path_.empty()) return;
  path_ += u'/';
  path_ += fileName;
}

std::u16string CDiagLog::path() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_;
}

int CDiagLog::WriteArgs(std::u16string_view format, std::initializer_list<platform::FormatArg> args) {
  if (!enabled_) return 0;
  uint32_t lastError = platform::GetLastError();
  {
    std::lock_guard<std::mutex> guard(lock_);
    AppendLogLine(path_, format, args);
  }
  platform::SetLastError(lastError);
  return 1;
}

}  // namespace common
