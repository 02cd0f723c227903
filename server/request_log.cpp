#include "server/request_log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace driver_server {

namespace {

constexpr size_t kMaxLineBytes = 2048;

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

void WriteStandardError(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

RequestLog::RequestLog(Sink sink) : sink_(sink ? std::move(sink) : Sink(WriteStandardError)) {}

void RequestLog::Write(std::string_view text) {
  std::string line = TimeStamp() + ' ';
  for (char c : text.substr(0, kMaxLineBytes)) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  line += '\n';
  std::lock_guard<std::mutex> guard(lock_);
  sink_(line);
}

}  // namespace driver_server
