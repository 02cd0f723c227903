/*
 * Each line is prefixed with a time stamp, cut to kMaxLineBytes of text, and handed to the sink
 * whole under the lock.
 */
#include "server/request_log.h"

#include <unistd.h>

#include <cerrno>

#include "common/log_line.h"

namespace driver_server {

namespace {

constexpr size_t kMaxLineBytes = 2048;

void WriteStandardError(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    // Loops until every byte is written, retrying on EINTR and giving up silently on any other
    // error or a zero-byte write.
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

RequestLog::RequestLog(Sink sink) : sink_(sink ? std::move(sink) : Sink(WriteStandardError)) {}

void RequestLog::Write(std::string_view text) {
  std::string line = common::LocalTimeStamp() + ' ';
  for (char c : text.substr(0, kMaxLineBytes)) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  line += '\n';
  std::lock_guard<std::mutex> guard(lock_);
  sink_(line);
}

}  // namespace driver_server
