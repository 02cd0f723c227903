// Progress reports of a long transfer, framed as report messages (length,
// type, record) and written several at a time: as many whole messages per
// write as one pipe write keeps together, so a reader on the other end sees
// them in order and never mixed with another writer's messages, while a
// transfer that reports every 4096 bytes costs one write per 14 reports
// instead of one write (and one wake-up of the reader) each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/drv_report.h"

namespace orvex {

class ProgressBatch {
 public:
  // `record` is the template of every report; only its done count changes.
  // A negative `reportFd` writes nothing.
  ProgressBatch(int reportFd, int32_t reportType, const _DRV_PROGRESS& record);
  ~ProgressBatch() { Flush(); }
  ProgressBatch(const ProgressBatch&) = delete;
  ProgressBatch& operator=(const ProgressBatch&) = delete;

  // Holds one report with `done` bytes; writes the held ones once the next
  // would not fit one write.
  void Add(uint32_t done);
  // Writes the held reports (one write). Call it before anything else that
  // must follow them, and before the transfer waits.
  void Flush();

 private:
  static constexpr size_t kMessageBytes = 8 + sizeof(_DRV_PROGRESS);
  // Writes to a pipe of up to PIPE_BUF (4096) bytes land whole.
  static constexpr size_t kMessagesPerWrite = 4096 / kMessageBytes;
  static constexpr size_t kDoneOffset = 8 + offsetof(_DRV_PROGRESS, done);

  int fd_;
  size_t held_ = 0;
  char message_[kMessageBytes];
  char batch_[kMessagesPerWrite * kMessageBytes];
};

}  // namespace orvex
