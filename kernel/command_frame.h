// The frame every request command is built on: the request table's
// operations (accept, is final, cancel, end) plus Start, and what every
// command keeps from its start: its request id, the parsed parameter, and the
// report channel (the write end of the proxy's pipe and the message type).
#pragma once

#include <memory>
#include <optional>

#include "kernel/request_param.h"
#include "kernel/request_table.h"

namespace velmor {

class CCommandFrame : public CRequestCommand {
 public:
  explicit CCommandFrame(int requestId) : requestId_(requestId) {}

  // Starts the work, here (async 0) or on a worker. 0 or a result code.
  virtual unsigned long Start(int pipeFd, int messageType, int async, const char16_t* param) = 0;

  int requestId() const { return requestId_; }

 protected:
  // Keeps the report channel and parses the parameter (saving "setparam.xml"
  // in the working folder in debug mode). False when the parameter is unusable.
  bool TakeArguments(int pipeFd, int messageType, int async, const char16_t* param);

  const int requestId_;
  std::optional<RequestParam> param_;
  int pipeFd_ = -1;
  int messageType_ = 0;
  int async_ = 0;
};

// The command for a request id; null for an id no command serves.
std::unique_ptr<CCommandFrame> CreateRequestCommand(int requestId);

}  // namespace velmor
