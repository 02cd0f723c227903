/*
 * Prepares a command before it runs: it stores the pipe, message type and async flag, then parses
 * the request parameter. In debug mode a copy is written to setparam.xml in the working folder. A
 * factory maps request ids to command types.
 */
#include "kernel/command_frame.h"

#include "kernel/kernel_config.h"
#include "kernel/request_codes.h"
#include "kernel/server_commands.h"
#include "kernel/transfer_commands.h"

namespace velmor {

bool CCommandFrame::TakeArguments(int pipeFd, int messageType, int async, const char16_t* param) {
  pipeFd_ = pipeFd;
  messageType_ = messageType;
  async_ = async;
  // A null parameter fails after the other fields are already stored.
  if (!param) return false;
  const auto& config = CKernelConfig::Get();
  std::filesystem::path debugCopy = config.workingFolder / "setparam.xml";
  param_ = ParseRequestParam(param, config.debug ? &debugCopy : nullptr);
  // The command is usable only when parsing produced a value.
  return param_.has_value();
}

std::unique_ptr<CCommandFrame> CreateRequestCommand(int requestId) {
  switch (requestId) {
    case kRequestUploadDeviceList: return std::make_unique<CUploadDeviceListCommand>();
    case kRequestGetDeviceList: return std::make_unique<CGetDeviceListCommand>();
    case kRequestBackupAndUpload: return std::make_unique<CBackupAndUploadCommand>();
    case kRequestDownloadDrivers: return std::make_unique<CDownloadDriversCommand>();
    case kRequestBackupDrivers: return std::make_unique<CBackupDriversCommand>();
    case kRequestInstallDrivers: return std::make_unique<CInstallDriversCommand>();
    case kRequestQueryDevice: return std::make_unique<CQueryDeviceCommand>();
    // Unknown request ids produce no command.
    default: return nullptr;
  }
}

}  // namespace velmor
