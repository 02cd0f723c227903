#include "kernel/notify_pipe.h"

#include <cstring>
#include <memory>

#include "kernel/kernel_log.h"

namespace velmor {

CNotifyPipe::CNotifyPipe(RecordHandler onRecord) : onRecord_(std::move(onRecord)) {}

CNotifyPipe::~CNotifyPipe() { Stop(); }

bool CNotifyPipe::Start() {
  if (reader_.joinable()) return true;
  platform::AnonymousPipe pipe;
  if (!platform::CreateAnonymousPipe(pipe)) return false;
  try {
    // The reader owns the read end: when it ends early (a broken frame) the
    // end closes with it, so writers fail at once instead of filling a pipe
    // nobody drains.
    reader_ = std::thread(ReadMessages, std::move(pipe.read), std::cref(onRecord_));
  } catch (const std::system_error&) {
    return false;  // both ends close with `pipe`
  }
  write_ = std::move(pipe.write);
  return true;
}

void CNotifyPipe::Stop() {
  if (reader_.joinable()) {
    WriteMessage(kNotifyTypeQuit, nullptr, 0);  // fails harmlessly when the reader has already gone
    reader_.join();
  }
  write_.Reset();
}

bool CNotifyPipe::WriteMessage(int32_t type, const void* record, size_t size) {
  if (!write_.valid() || size > kNotifyMaxRecordBytes) return false;
  char message[kNotifyBufferBytes];
  uint32_t length = static_cast<uint32_t>(size + 4);
  std::memcpy(message, &length, 4);
  std::memcpy(message + 4, &type, 4);
  if (size) std::memcpy(message + 8, record, size);
  return platform::WritePipeWhole(write_.get(), message, size + 8);
}

void CNotifyPipe::ReadMessages(platform::UniqueFd readEnd, const RecordHandler& onRecord) {
  auto buffer = std::make_unique<char[]>(kNotifyBufferBytes);
  size_t filled = 0;
  for (;;) {
    long n = platform::ReadPipe(readEnd.get(), buffer.get() + filled, kNotifyBufferBytes - filled);
    if (n <= 0) return;  // failed, or every writer has gone
    filled += static_cast<size_t>(n);

    size_t consumed = 0;
    while (filled - consumed >= 4) {
      uint32_t length;
      std::memcpy(&length, buffer.get() + consumed, 4);
      // A frame without its type, or one that can never fit the buffer, means
      // the stream can't be followed any further.
      if (length < 4 || length > kNotifyBufferBytes - 4) {
        KernelLog().Write(u"notify pipe: bad frame length %u", length);
        return;
      }
      if (filled - consumed < 4 + size_t{length}) break;
      const char* message = buffer.get() + consumed + 4;
      int32_t type;
      std::memcpy(&type, message, 4);
      if (type == kNotifyTypeQuit) return;
      if (type == kNotifyTypeReport && onRecord) onRecord(message + 4, length - 4);
      consumed += 4 + size_t{length};
    }
    if (consumed) {
      std::memmove(buffer.get(), buffer.get() + consumed, filled - consumed);
      filled -= consumed;
    }
  }
}

}  // namespace velmor
