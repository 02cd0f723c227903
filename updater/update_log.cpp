#include "updater/update_log.h"

#include <ctime>

#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/log_file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace halcor {

namespace {

constexpr char16_t kSwitchKey[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Glimra";
constexpr size_t kSwitchMaxBytes = 260;
constexpr size_t kDebugMirrorMaxChars = 2048;

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

}  // namespace

CMLog& CMLog::Get() {
  static CMLog log;
  return log;
}

CMLog::CMLog() {
  auto value = platform::RegQueryString(kSwitchKey, u"debug", kSwitchMaxBytes);
  if (!value || !platform::EqualsNoCase(*value, u"1")) return;
  enabled_ = 1;
  mutex_ = std::make_unique<platform::NamedMutex>("Global\\MLOG" + platform::Utf16ToUtf8(kUpdateLogFileName));

  auto documents = platform::CommonDocumentsFolder();
  if (!documents) return;  // on, but with nowhere to write: lines are lost
  auto folder = *documents / "Glimra";
  platform::CreateFolder(folder);
  folder /= "log";
  platform::CreateFolder(folder);
  path_ = platform::PathToUtf16(folder / platform::PathFromUtf16(kUpdateLogFileName));
}

int CMLog::WriteArgs(std::u16string_view format, std::initializer_list<platform::FormatArg> args) {
  if (!enabled_) return 0;
  // A mutex that could not be opened leaves the lines unserialised between
  // processes; each line is still one append.
  bool owned = mutex_ && mutex_->Wait();
  uint32_t lastError = platform::GetLastError();
  std::u16string message = platform::FormatWideArgs(format, args);
  std::string ansi = platform::Utf16ToAnsi(message);
  if (!path_.empty() && !ansi.empty()) {
    std::string line = LocalTimeStamp();
    line += '\t';
    line += ansi;
    line += "\r\n";
    if (platform::AppendToFile(platform::PathFromUtf16(path_), line)) {
      std::u16string mirror = message + u"\r\n";
      if (mirror.size() > kDebugMirrorMaxChars) mirror.resize(kDebugMirrorMaxChars);
      platform::OutputDebugText(mirror);
    }
  }
  platform::SetLastError(lastError);
  if (owned) mutex_->Release();
  return 1;
}

}  // namespace halcor
