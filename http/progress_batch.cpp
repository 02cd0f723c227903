/*
 * Copies a prebuilt report message per Add into a batch buffer and writes the batch in one call
 * when it is full, on Flush or on destruction.
 */
#include "http/progress_batch.h"

#include <cstring>

#include "platform/pipe.h"

namespace orvex {

ProgressBatch::ProgressBatch(int reportFd, int32_t reportType, const _DRV_PROGRESS& record) : fd_(reportFd) {
  // The length field counts the type and the record but not itself: 4 + sizeof record.
  uint32_t length = sizeof record + 4;
  std::memcpy(message_, &length, 4);
  std::memcpy(message_ + 4, &reportType, 4);
  std::memcpy(message_ + 8, &record, sizeof record);
}

void ProgressBatch::Add(uint32_t done) {
  if (fd_ < 0) return;
  if (held_ == kMessagesPerWrite) Flush();
  char* message = batch_ + held_ * kMessageBytes;
  std::memcpy(message, message_, kMessageBytes);
  std::memcpy(message + kDoneOffset, &done, sizeof done);
  ++held_;
}

void ProgressBatch::Flush() {
  if (held_ == 0) return;
  // A failed write (the reader has gone) is ignored, as for every report.
  platform::WritePipeWhole(fd_, batch_, held_ * kMessageBytes);
  held_ = 0;
}

}  // namespace orvex
