/*
 * Collects the reports that the code under test writes to a pipe. The constructor creates the pipe
 * and a reader thread. Read cuts the byte stream into messages, each a 4-byte length covering a
 * 4-byte type plus the record. Finish closes the write end, joins the reader and returns the kept
 * messages.
 */
#include "tests/http/report_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace http_testing {

_DRV_RESULT ReportMessage::Finish() const {
  _DRV_RESULT r{};
  // A record shorter than the struct leaves the remaining fields zero.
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
  // Safe to call twice: the destructor calls it again after the write end is already closed.
  if (writeFd_ >= 0) {
    ::close(writeFd_);
    writeFd_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  return messages_;
}

void ReportPipe::Read() {
  // Message boundaries may fall anywhere in what one read brings. Messages
  // are taken apart in place: a long transfer that only counts them costs no
  // allocation per message.
  std::vector<char> held(65536);
  size_t filled = 0;
  for (;;) {
    if (filled == held.size()) held.resize(held.size() * 2);  // a message longer than the buffer
    ssize_t n = ::read(readFd_, held.data() + filled, held.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
    size_t offset = 0;
    // Needs the length and type words before a message can be taken; the length counts the type,
    // so the record is length minus 4 bytes.
    while (filled - offset >= 8) {
      uint32_t length;
      std::memcpy(&length, held.data() + offset, 4);
      if (filled - offset < 4 + static_cast<size_t>(length)) break;
      if (onMessage_ || keep_) {
        ReportMessage message;
        message.length = length;
        std::memcpy(&message.type, held.data() + offset + 4, 4);
        message.record.assign(held.data() + offset + 8, length >= 4 ? length - 4 : 0);
        if (onMessage_) onMessage_(message);
        if (keep_) messages_.push_back(std::move(message));
      }
      offset += 4 + static_cast<size_t>(length);
      ++count_;
    }
    // The unfinished tail moves to the front, so the next read completes it.
    std::memmove(held.data(), held.data() + offset, filled - offset);
    filled -= offset;
  }
  // Bytes of a message that never completed before the write end closed.
  leftover_ = filled;
}

}  // namespace http_testing
