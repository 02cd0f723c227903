// The proxy's server requests: one command per request id, filed in the
// request table from its start until it ends. Asynchronous commands end when
// their final finish record arrives on the notification thread (drv_proxy.cpp);
// synchronous ones end before HttpRequest returns.
#include <memory>

#include "kernel/command_frame.h"
#include "kernel/drv_proxy.h"
#include "kernel/kernel_log.h"
#include "kernel/notify_pipe.h"
#include "kernel/request_codes.h"
#include "kernel/request_table.h"

using velmor::KernelLog;

unsigned long CDrvProxy::HttpRequest(int requestId, int async, const void* param) {
  if (!initialised_ || !requests_) return velmor::kRequestNotInitialised;
  std::unique_ptr<velmor::CCommandFrame> created = velmor::CreateRequestCommand(requestId);
  if (!created) return velmor::kRequestUnknownId;
  velmor::CCommandFrame* command = created.get();
  std::unique_ptr<velmor::CRequestCommand> filed = std::move(created);
  // A command that did all its work while starting (request 7 hands its list
  // to the installer) stays filed until the page ends it, but a page that
  // never does must still be able to start that request again.
  if (auto finished = requests_->TakeFinished(requestId)) finished->End();
  if (!requests_->Insert(requestId, filed)) {
    KernelLog().Write(u"request id = %d is still running", requestId);
    return velmor::kRequestIdBusy;
  }

  // The command is filed before it starts, so a finish record that arrives
  // while Start is still running finds it. The notification thread may accept
  // that record and post it, but leaves ending the command to this thread,
  // which still uses it.
  {
    std::lock_guard<std::mutex> guard(startingLock_);
    startingId_ = requestId;
    startingEnded_ = false;
  }
  int pipeFd = pipe_ ? pipe_->writeFd() : -1;
  unsigned long result = command->Start(pipeFd, velmor::kReportMessageType, async,
                                        static_cast<const char16_t*>(param));
  bool endedMeanwhile;
  {
    std::lock_guard<std::mutex> guard(startingLock_);
    startingId_ = -1;
    endedMeanwhile = startingEnded_;
  }

  if (async) {
    // A command that did not start sends no final record: left filed, it
    // would hold its id until UnintProxy.
    if (result != 0 || endedMeanwhile) EndRequest(requestId);
    return result;
  }
  if (result == 0) {
    requests_->With(requestId, [&](velmor::CRequestCommand& filedCommand) {
      if (filedCommand.Accept(kDrvKindFinishedByKernel) == 0) result = velmor::kRequestAnswerRejected;
    });
  }
  EndRequest(requestId);
  return result;
}

void CDrvProxy::CancelRequest(int requestId) {
  if (!initialised_ || !requests_) return;
  requests_->With(requestId, [](velmor::CRequestCommand& command) { command.Cancel(); });
}

void CDrvProxy::EndRequest(int requestId) {
  if (!initialised_) return;
  EndCommand(requestId);
}

bool CDrvProxy::DeferEndWhileStarting(int requestId) {
  std::lock_guard<std::mutex> guard(startingLock_);
  if (startingId_ != requestId) return false;
  startingEnded_ = true;
  return true;
}
