/*
 * Runs a kernel command's work and sends its records down the proxy's pipe. Start parses and
 * checks the parameter, then either calls Run on the caller's thread or starts a thread that calls
 * it. Each record goes out framed as a length, the message type and the record's bytes. End and
 * the destructor join that thread.
 */
#include "kernel/worker_command.h"

#include <cstring>
#include <system_error>

#include "common/drv_report.h"
#include "kernel/kernel_log.h"
#include "kernel/request_codes.h"
#include "platform/pipe.h"

namespace velmor {

// The thread captures this, so the object must not be freed while Run is still going; joining here
// waits for it.
CWorkerCommand::~CWorkerCommand() { End(); }

unsigned long CWorkerCommand::Start(int pipeFd, int messageType, int async, const char16_t* param) {
  if (!TakeArguments(pipeFd, messageType, async, param) || !ParameterUsable()) return kRequestBadParameter;
  // Synchronous: Run's result becomes Start's return value.
  if (!async) return Run();
  try {
    // In the asynchronous case Run's return value is dropped; only its records reach the caller.
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    KernelLog().Write(u"create command thread failure, error = %d", e.code().value());
    return kRequestNoThread;
  }
  return 0;
}

// Only the kind kDrvKindFinishedByKernel ends the request; every other kind returns 0.
int CWorkerCommand::IsFinal(int kind) { return kind == kDrvKindFinishedByKernel ? 1 : 0; }

void CWorkerCommand::End() {
  if (thread_.joinable()) thread_.join();
}

bool CWorkerCommand::ReportProgress(uint32_t total, uint32_t done, std::string_view ansiText) {
  _DRV_PROGRESS record{};
  record.requestId = requestId_;
  record.kind = kDrvKindProgress;
  record.total = total;
  record.done = done;
  SetDrvReportText(record.text, ansiText);
  return WriteRecord(&record, sizeof record);
}

bool CWorkerCommand::ReportFinish(int32_t kind, uint32_t result, std::string_view ansiText) {
  _DRV_RESULT record{};
  record.requestId = requestId_;
  record.kind = kind;
  record.result = result;
  SetDrvReportText(record.text, ansiText);
  return WriteRecord(&record, sizeof record);
}

bool CWorkerCommand::WriteRecord(const void* record, size_t size) {
  if (pipeFd_ < 0) return false;
  // Length, type and record in one write, so writers never interleave.
  char message[8 + sizeof(_DRV_PROGRESS)];
  // The buffer holds one _DRV_PROGRESS; any longer record is refused with false.
  if (size > sizeof message - 8) return false;
  // The length counts the type field and the record but not itself: a 100-byte record gives 104,
  // and 108 bytes are written.
  uint32_t length = static_cast<uint32_t>(size + 4);
  int32_t type = messageType_;
  std::memcpy(message, &length, 4);
  std::memcpy(message + 4, &type, 4);
  std::memcpy(message + 8, record, size);
  return platform::WritePipeWhole(pipeFd_, message, size + 8);
}

}  // namespace velmor
