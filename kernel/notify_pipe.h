// The proxy's notification channel: an anonymous pipe into which report
// writers (HTTP agent workers, kernel command threads) put framed messages,
// and one reader thread that splits them and hands each record on, one at a
// time, in the order the writes completed.
//
// Message: 32-bit length L (= record size + 4), 32-bit type, L - 4 record
// bytes, written with one write. Type 0 ends the reader, type 1 is a report
// record, other types are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/pipe.h"

namespace velmor {

inline constexpr int32_t kNotifyTypeQuit = 0;
inline constexpr int32_t kNotifyTypeReport = 1;
inline constexpr size_t kNotifyBufferBytes = 2048;
// The largest record a message can carry and still fit the reader's buffer.
inline constexpr size_t kNotifyMaxRecordBytes = kNotifyBufferBytes - 8;

class CNotifyPipe {
 public:
  // Runs on the reader thread for each report record (pointer and size).
  using RecordHandler = std::function<void(const char* record, size_t size)>;

  explicit CNotifyPipe(RecordHandler onRecord);
  // Stops the reader and closes the pipe.
  ~CNotifyPipe();
  CNotifyPipe(const CNotifyPipe&) = delete;
  CNotifyPipe& operator=(const CNotifyPipe&) = delete;

  // Creates the pipe and starts the reader; true when it runs (also when it
  // already did).
  bool Start();
  // Asks the reader to end (a type 0 message), waits for it without a time
  // limit and closes the pipe.
  void Stop();

  // The write end that report writers get; -1 before Start.
  int writeFd() const { return write_.get(); }
  bool running() const { return reader_.joinable(); }

  // Writes one message with one write; false when it was not written whole or
  // is too large for the reader.
  bool WriteMessage(int32_t type, const void* record, size_t size);

  // The reader's loop over one read end: returns at a type 0 message, at the
  // end of the data, on a failed read or at a frame it can't follow.
  static void ReadMessages(platform::UniqueFd readEnd, const RecordHandler& onRecord);

 private:

  RecordHandler onRecord_;
  platform::UniqueFd write_;
  std::thread reader_;
};

}  // namespace velmor
