// The reading end of an agent's report channel: a pipe whose write end the
// agent gets, and a thread that splits what arrives into framed messages.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/drv_report.h"

namespace http_testing {

struct ReportMessage {
  uint32_t length = 0;  // the length field: record size + 4
  int32_t type = 0;
  std::string record;

  bool IsFinish() const { return record.size() == sizeof(_DRV_RESULT); }
  bool IsProgress() const { return record.size() == sizeof(_DRV_PROGRESS); }
  _DRV_RESULT Finish() const;
  _DRV_PROGRESS Progress() const;
};

class ReportPipe {
 public:
  // `onMessage` runs on the reader thread for each message as it arrives.
  // Without `keepMessages` messages are only counted (long transfers).
  explicit ReportPipe(std::function<void(const ReportMessage&)> onMessage = {}, bool keepMessages = true);
  ~ReportPipe();
  ReportPipe(const ReportPipe&) = delete;
  ReportPipe& operator=(const ReportPipe&) = delete;

  int writeFd() const { return writeFd_; }
  // Closes the write end, waits for the reader and returns every message.
  // Bytes that don't make a whole message are counted in `leftoverBytes`.
  std::vector<ReportMessage> Finish();
  size_t leftoverBytes() const { return leftover_; }
  size_t messageCount() const { return count_; }

 private:
  void Read();

  std::function<void(const ReportMessage&)> onMessage_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::thread reader_;
  std::vector<ReportMessage> messages_;
  bool keep_;
  size_t count_ = 0;
  size_t leftover_ = 0;
};

}  // namespace http_testing
