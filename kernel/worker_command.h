// The frame of commands whose work runs in the kernel itself: on a command
// thread of their own when started asynchronously, on the caller's thread
// otherwise. Either way they report through the proxy's pipe: progress
// records (kind 1) and finish records, the last of which (kind 2) ends the
// request. A cancel sets a flag the work checks between its steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>

#include "kernel/command_frame.h"

namespace velmor {

class CWorkerCommand : public CCommandFrame {
 public:
  using CCommandFrame::CCommandFrame;
  // Waits for a command thread that is still running (End normally did).
  ~CWorkerCommand() override;

  // Needs a usable parameter (202 otherwise). Asynchronous: starts the
  // command thread and returns 0 (204 when it can't be started); synchronous:
  // runs the work here and returns its result.
  unsigned long Start(int pipeFd, int messageType, int async, const char16_t* param) override;
  // Finish records of single transfers and the command's own end carry
  // nothing to check.
  int Accept(int) override { return 1; }
  int IsFinal(int kind) override;
  void Cancel() override { cancelled_ = true; }
  void End() override;

 protected:
  // The work: writes its progress and finish records, ending with a kind-2
  // finish record, and returns its result.
  virtual uint32_t Run() = 0;
  // Checked once the parameter is parsed: false refuses the request with 202.
  virtual bool ParameterUsable() const { return true; }

  bool cancelled() const { return cancelled_; }
  // One record into the pipe with one write; false when it was not written.
  bool ReportProgress(uint32_t total, uint32_t done, std::string_view ansiText);
  bool ReportFinish(int32_t kind, uint32_t result, std::string_view ansiText = "");

 private:
  bool WriteRecord(const void* record, size_t size);

  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace velmor
