#include "common/diag_log.h"

#include <ctime>

#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/log_file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace common {

namespace {

constexpr char16_t kSwitchKey[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient";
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

CDiagLog::CDiagLog() {
  auto value = platform::RegQueryString(kSwitchKey, u"debug", kSwitchMaxBytes);
  if (!value || !platform::EqualsNoCase(*value, u"1")) return;
  enabled_ = 1;

  auto documents = platform::CommonDocumentsFolder();
  if (!documents) return;  // on, but with nowhere to write: lines are lost
  auto folder = *documents / "vantroclient";
  platform::CreateFolder(folder);
  folder /= "log";
  platform::CreateFolder(folder);
  path_ = platform::PathToUtf16(folder);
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
    std::u16string message = platform::FormatWideArgs(format, args);
    std::string ansi = platform::Utf16ToAnsi(message);
    if (!path_.empty() && !ansi.empty()) {
      std::string line = LocalTimeStamp();
      line += '\t';
      line += ansi;
      line += "\r\n";
      if (platform::AppendToFile(platform::Utf16ToUtf8(path_), line)) {
        std::u16string mirror = message + u"\r\n";
        if (mirror.size() > kDebugMirrorMaxChars) mirror.resize(kDebugMirrorMaxChars);
        platform::OutputDebugText(mirror);
      }
    }
  }
  platform::SetLastError(lastError);
  return 1;
}

}  // namespace common
