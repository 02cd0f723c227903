#include "tests/http/report_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace http_testing {

_DRV_RESULT ReportMessage::Finish() const {
  _DRV_RESULT r{};
  std::memcpy(&r, record.data(), std::min(record.size(), sizeof r));
  return r;
}

_DRV_PROGRESS ReportMessage::Progress() const {
  _DRV_PROGRESS r{};
  std::memcpy(&r, record.data(), std::min(record.size(), sizeof r));
  return r;
}

ReportPipe::ReportPipe(std::function<void(const ReportMessage&)> onMessage, bool keepMessages)
    : onMessage_(std::move(onMessage)), keep_(keepMessages) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  readFd_ = fds[0];
  writeFd_ = fds[1];
  reader_ = std::thread([this] { Read(); });
}

ReportPipe::~ReportPipe() {
  Finish();
  ::close(readFd_);
}

std::vector<ReportMessage> ReportPipe::Finish() {
  if (writeFd_ >= 0) {
    ::close(writeFd_);
    writeFd_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  return messages_;
}

void ReportPipe::Read() {
  std::string held;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(readFd_, buffer, sizeof buffer);  // message boundaries may fall anywhere
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held.append(buffer, static_cast<size_t>(n));
    size_t offset = 0;
    while (held.size() - offset >= 8) {
      uint32_t length;
      std::memcpy(&length, held.data() + offset, 4);
      if (held.size() - offset < 4 + static_cast<size_t>(length)) break;
      ReportMessage message;
      message.length = length;
      std::memcpy(&message.type, held.data() + offset + 4, 4);
      message.record = held.substr(offset + 8, length >= 4 ? length - 4 : 0);
      offset += 4 + length;
      if (onMessage_) onMessage_(message);
      ++count_;
      if (keep_) messages_.push_back(std::move(message));
    }
    held.erase(0, offset);
  }
  leftover_ = held.size();
}

}  // namespace http_testing
