#include "kernel/drv_proxy.h"

#include <cstring>

#include "kernel/kernel_config.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_shared.h"
#include "kernel/notify_pipe.h"
#include "kernel/request_table.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

using velmor::KernelLog;

namespace {

// Request ids whose reports arrive through the pipe: finish-only requests and
// requests that also report progress.
bool IsFinishOnlyRequest(int id) { return id == 2 || id == 3 || id == 8; }
bool IsTransferRequest(int id) { return id == 4 || id == 5 || id == 6; }

}  // namespace

CDrvProxy::CDrvProxy() = default;

CDrvProxy::CDrvProxy(const CDrvProxy& other) { *this = other; }

CDrvProxy& CDrvProxy::operator=(const CDrvProxy& other) {
  if (this == &other) return *this;
  std::scoped_lock guard(receiversLock_, other.receiversLock_);
  callback_ = other.callback_;
  message_ = other.message_;
  window_ = other.window_;
  lastResult_ = other.lastResult_;
  lastProgress_ = other.lastProgress_;
  return *this;
}

CDrvProxy::~CDrvProxy() {
  // The owner calls UnintProxy first; a proxy deleted without it must still
  // not leave a thread running into freed memory.
  if (pipe_ || requests_ || initialised_) UnintProxy();
}

int CDrvProxy::InitProxy() {
  KernelLog().Write(u"初始化驱动内核引擎");
  if (initialised_) return 1;
  const auto& config = velmor::CKernelConfig::Get();
  if (!config.problem.empty()) return 0;  // no working folder or configuration to work with
  if (!velmor::KernelShared::Get().Acquire(config.programFolder)) return 0;

  // The table exists before the pipe, so the notification thread always finds it.
  if (!requests_) requests_ = new velmor::CRequestTable();
  if (!pipe_) {
    pipe_ = new velmor::CNotifyPipe([this](const char* record, size_t size) {
      OnHTTPCallback(record, static_cast<int>(size));
    });
  }
  pipe_->Start();  // without the thread, requests simply never report

  LoadLocalDeviceDetail();
  initialised_ = 1;
  return 1;
}

int CDrvProxy::UnintProxy() {
  KernelLog().Write(u"卸载驱动内核资源");
  // Running requests are stopped first, so that nothing writes into the pipe
  // any more; then the notification thread is stopped, and only then is what
  // it uses (the table, the shared device data) released.
  if (requests_) {
    auto commands = requests_->TakeAll();
    for (auto& command : commands) command->Cancel();
    for (auto& command : commands) command->End();
  }
  if (pipe_) {
    pipe_->Stop();
    delete pipe_;
    pipe_ = nullptr;
  }
  delete requests_;
  requests_ = nullptr;
  if (initialised_) velmor::KernelShared::Get().Release();
  initialised_ = 0;
  return 1;
}

void CDrvProxy::SetCallback(unsigned int message, platform::WindowHandle window) {
  std::lock_guard<std::mutex> guard(receiversLock_);
  message_ = message;
  window_ = window;
}

void CDrvProxy::SetCallback(IDRVCallBack* callback) {
  std::lock_guard<std::mutex> guard(receiversLock_);
  callback_ = callback;
}

void CDrvProxy::GetPCID(char16_t* buffer) {
  if (!buffer) return;
  const auto& pcid = velmor::CKernelConfig::Get().pcid;
  size_t n = pcid.size() < velmor::kConfigPcidChars - 1 ? pcid.size() : velmor::kConfigPcidChars - 1;
  std::memcpy(buffer, pcid.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
}

int CDrvProxy::GetComputerInfo(std::u16string& document) {
  velmor::CComputerInfo* computer = initialised_ ? velmor::KernelShared::Get().computer() : nullptr;
  velmor::CDeviceStore* store = initialised_ ? velmor::KernelShared::Get().store() : nullptr;
  if (!computer || !store) return 0;
  {
    // The database id comes with the server's data, on the notification thread.
    auto lock = store->ReadServerData();
    document = computer->DescriptionXml();
  }
  const auto& config = velmor::CKernelConfig::Get();
  if (config.debug) platform::WriteFileWhole(config.workingFolder / "GetComputerInfo.xml", platform::Utf16ToUtf8(document));
  return 1;
}

void CDrvProxy::OnHTTPCallback(const char* record, int length) {
  // Every record starts with the request id and the kind; a record too short
  // for its kind is not read.
  if (!record || length < 8) return;
  int32_t id, kind;
  std::memcpy(&id, record, 4);
  std::memcpy(&kind, record + 4, 4);
  bool finish = IsFinishOnlyRequest(id) ||
                (IsTransferRequest(id) && (kind == kDrvKindFinishedByAgent || kind == kDrvKindFinishedByKernel));
  bool progress = IsTransferRequest(id) && kind == kDrvKindProgress;
  if (finish && length >= static_cast<int>(sizeof(_DRV_RESULT))) ProcessFinishResult(id, record);
  if (progress && length >= static_cast<int>(sizeof(_DRV_PROGRESS))) ProcessProgressResult(id, record);
}

void CDrvProxy::ProcessFinishResult(int requestId, const char* record) {
  bool final = false;
  bool found = requests_ && requests_->With(requestId, [&](velmor::CRequestCommand& command) {
    std::memcpy(&lastResult_, record, sizeof lastResult_);
    if (lastResult_.result == 0 && command.Accept(lastResult_.kind) == 0) lastResult_.result = 105;
    final = command.IsFinal(lastResult_.kind) == 1;
  });
  if (!found) {
    KernelLog().Write(u"not found command id = %d", requestId);
    return;
  }
  if (final && !DeferEndWhileStarting(requestId)) EndCommand(requestId);
  PostVelmorMessage(static_cast<unsigned int>(requestId), reinterpret_cast<long>(&lastResult_));
}

void CDrvProxy::ProcessProgressResult(int requestId, const char* record) {
  std::memcpy(&lastProgress_, record, sizeof lastProgress_);
  PostVelmorMessage(static_cast<unsigned int>(requestId), reinterpret_cast<long>(&lastProgress_));
}

void CDrvProxy::EndCommand(int requestId) {
  if (!requests_) return;
  if (auto command = requests_->Take(requestId)) command->End();
}

void CDrvProxy::PostVelmorMessage(unsigned int requestId, long record) {
  platform::WindowHandle window;
  uint32_t message;
  IDRVCallBack* callback;
  {
    std::lock_guard<std::mutex> guard(receiversLock_);
    window = window_;
    message = message_;
    callback = callback_;
  }
  // A window that has gone is skipped; the interface still hears of it.
  if (window != platform::kNoWindow && platform::IsWindow(window))
    platform::PostWindowMessage(window, message, requestId, record);
  if (callback) callback->OnDrvCallBack(requestId, record);
}

std::u16string VelmorSettingsProblem() { return velmor::CKernelConfig::Get().problem; }

int CDrvProxy::LoadLocalDeviceDetail() {
  velmor::CDeviceStore* store = velmor::KernelShared::Get().store();
  if (!store) return 0;
  return store->LoadDeviceDetailFile(velmor::CKernelConfig::Get().workingFolder / "DeviceDetail.xml");
}
