/*
 * Builds and writes the lines of the switchable logs. A registry switch decides whether logging is
 * on, and CreateLogFolder gives the folder. AppendLogLine formats the message, puts LocalTimeStamp
 * and a tab in front, appends it as ANSI text with CR LF, then mirrors it to the debugger.
 */
#include "common/log_line.h"

#include <ctime>

#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/log_file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace common {

namespace {

constexpr size_t kSwitchMaxBytes = 260;
constexpr size_t kDebugMirrorMaxChars = 2048;

}  // namespace

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // The 19-character stamp fits the 32-byte buffer, and n is the count strftime wrote, without the
  // terminator.
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

bool LogSwitchOn(std::u16string_view key) {
  auto value = platform::RegQueryString(key, u"debug", kSwitchMaxBytes);
  return value && platform::EqualsNoCase(*value, u"1");
}

std::u16string CreateLogFolder(std::string_view product) {
  auto documents = platform::CommonDocumentsFolder();
  if (!documents) return {};
  auto folder = *documents / std::string(product);
  platform::CreateFolder(folder);
  folder /= "log";
  platform::CreateFolder(folder);
  return platform::PathToUtf16(folder);
}

void AppendLogLine(const std::u16string& path, std::u16string_view format,
                   std::initializer_list<platform::FormatArg> args) {
  std::u16string message = platform::FormatWideArgs(format, args);
  std::string ansi = platform::Utf16ToAnsi(message);
  // The check comes after formatting and conversion, so a message that is empty once converted to
  // ANSI also writes nothing.
  if (path.empty() || ansi.empty()) return;
  std::string line = LocalTimeStamp();
  line += '\t';
  line += ansi;
  line += "\r\n";
  if (!platform::AppendToFile(platform::PathFromUtf16(path), line)) return;
  // The debugger copy is sent only when the file append succeeded, and it carries the UTF-16
  // message rather than the ANSI one.
  std::u16string mirror = message + u"\r\n";
  if (mirror.size() > kDebugMirrorMaxChars) mirror.resize(kDebugMirrorMaxChars);
  platform::OutputDebugText(mirror);
}

}  // namespace common
