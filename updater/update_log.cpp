#include "updater/update_log.h"

#include "common/log_line.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace halcor {

CMLog& CMLog::Get() {
  static CMLog log;
  return log;
}

CMLog::CMLog() {
  if (!common::LogSwitchOn(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Glimra")) return;
  enabled_ = 1;
  mutex_ = std::make_unique<platform::NamedMutex>("Global\\MLOG" + platform::Utf16ToUtf8(kUpdateLogFileName));
  // On, but with nowhere to write when there is no folder: lines are lost.
  std::u16string folder = common::CreateLogFolder("Glimra");
  if (!folder.empty()) path_ = folder + u"/" + kUpdateLogFileName;
}

int CMLog::WriteArgs(std::u16string_view format, std::initializer_list<platform::FormatArg> args) {
  if (!enabled_) return 0;
  uint32_t lastError = platform::GetLastError();
  // A mutex that could not be opened leaves the lines unserialised between
  // processes; each line is still one append.
  bool owned = mutex_ && mutex_->Wait();
  common::AppendLogLine(path_, format, args);
  if (owned) mutex_->Release();
  platform::SetLastError(lastError);
  return 1;
}

}  // namespace halcor
