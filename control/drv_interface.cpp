#include "control/drv_interface.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "control/control_identity.h"
#include "kernel/drv_callback.h"
#include "kernel/drv_proxy.h"
#include "platform/wide_format.h"

namespace lunet {
namespace {

constexpr size_t kPathChars = 260;
constexpr size_t kSeletePathChars = 512;

std::u16string UpToTerminator(const char16_t* buffer, size_t size) {
  size_t length = 0;
  while (length < size && buffer[length]) ++length;
  return std::u16string(buffer, length);
}

std::atomic<int> liveControls{0};

}  // namespace

// The proxy keeps only its last record of each kind and posts its address:
// when several notifications are queued before the page's loop handles them,
// reading the address then would give every one of them the latest record
// (a download's per-file results would all name the last file). So the
// control also hears each notification as the kernel's callback interface, on
// the notification thread right after the post, while the record is still
// the one posted, and keeps a copy; the window message then takes its copy.
class RecordLog final : public IDRVCallBack {
 public:
  using Record = std::array<char, sizeof(_DRV_PROGRESS)>;

  void OnDrvCallBack(unsigned int, long record) override {
    Record copy{};
    const char* bytes = reinterpret_cast<const char*>(record);
    std::memcpy(copy.data(), bytes, sizeof(_DRV_RESULT));
    int32_t kind;
    std::memcpy(&kind, copy.data() + 4, sizeof kind);
    if (kind == kDrvKindProgress) std::memcpy(copy.data(), bytes, sizeof(_DRV_PROGRESS));
    std::lock_guard<std::mutex> guard(lock_);
    copies_.push_back(copy);
    arrived_.notify_all();
  }

  // The copy of the oldest notification not yet taken. The post comes just
  // before the callback on the notification thread, so a message may be
  // handled a moment before its copy is made: wait for it briefly.
  std::optional<Record> Take() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!arrived_.wait_for(guard, std::chrono::seconds(1), [this] { return !copies_.empty(); })) return std::nullopt;
    Record copy = copies_.front();
    copies_.pop_front();
    return copy;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    copies_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Record> copies_;
};

CDrvInterface::CDrvInterface(EventSink sink)
    : records_(std::make_unique<RecordLog>()),
      sink_(std::move(sink)),
      window_([this](const platform::WindowMessage& message) { OnMessage(message); }) {
  ++liveControls;
}

CDrvInterface::~CDrvInterface() {
  UnintVelmor();
  --liveControls;
}

CDrvInterface* CDrvInterface::Create(EventSink sink) { return new CDrvInterface(std::move(sink)); }

int CDrvInterface::LiveCount() { return liveControls.load(); }

int32_t CDrvInterface::InitVelmor() {
  // A proxy once created stays, also when its initialisation failed: nothing is retried.
  if (proxy_) return 1;
  proxy_ = std::make_unique<CDrvProxy>();
  if (!proxy_->InitProxy()) return 0;
  proxy_->SetCallback(kNotifyMessage, window_.handle());
  proxy_->SetCallback(records_.get());
  return 1;
}

void CDrvInterface::UnintVelmor() {
  if (!proxy_) return;
  proxy_->UnintProxy();
  proxy_.reset();
  // Messages still queued name records of the proxy just deleted: a new
  // window drops them, and a later proxy posts to the new one.
  window_.Renew();
  records_->Clear();
}

std::optional<std::u16string> CDrvInterface::GetPCID() {
  if (!proxy_) return std::nullopt;
  std::array<char16_t, kPathChars> buffer{};
  proxy_->GetPCID(buffer.data());
  return UpToTerminator(buffer.data(), buffer.size());
}

std::optional<std::u16string> CDrvInterface::GetDeviceDetail() {
  if (!proxy_) return std::nullopt;
  std::u16string document;
  proxy_->GetDeviceDetail(document);
  return document;
}

std::optional<std::u16string> CDrvInterface::GetUpgradeDetail(const std::u16string& id) {
  if (!proxy_) return std::nullopt;
  std::u16string document;
  proxy_->GetUpgradeDetail(id.c_str(), document);
  return document;
}

std::optional<std::u16string> CDrvInterface::GetComputerInfo() {
  if (!proxy_) return std::nullopt;
  std::u16string document;
  proxy_->GetComputerInfo(document);
  return document;
}

int32_t CDrvInterface::HttpRequest(int32_t requestId, int32_t asyncMode, const std::u16string& param) {
  if (!proxy_) return 207;
  // The copy lives for the call only, as the kernel expects.
  std::u16string copy = param;
  return static_cast<int32_t>(proxy_->HttpRequest(requestId, asyncMode > 0 ? 1 : 0, copy.c_str()));
}

void CDrvInterface::CancelRequest(int32_t requestId) {
  if (proxy_) proxy_->CancelRequest(requestId);
}

std::optional<int32_t> CDrvInterface::DisplayDevicePropertiesPage(const std::u16string& deviceId) {
  if (!proxy_) return std::nullopt;
  std::u16string copy = deviceId;
  return static_cast<int32_t>(proxy_->DisplayDevicePropertiesPage(copy.c_str()));
}

std::optional<int32_t> CDrvInterface::UploadUseExternProcess() {
  if (!proxy_) return std::nullopt;
  return static_cast<int32_t>(proxy_->UploadUseExternProcess());
}

std::optional<std::u16string> CDrvInterface::GetVersionDetail(const std::u16string& id) {
  if (!proxy_) return std::nullopt;
  std::u16string document;
  proxy_->GetVersionDetail(id.c_str(), document);
  return document;
}

std::optional<std::u16string> CDrvInterface::SeletePath(const std::u16string& title) {
  if (!proxy_) return std::nullopt;
  std::u16string copy = title;
  std::array<char16_t, kPathChars> path{};
  unsigned long code = proxy_->SelectDrvPath(copy.c_str(), path.data());
  return platform::FormatWideArgs(u"%d|%s", {static_cast<int32_t>(code), UpToTerminator(path.data(), path.size())},
                                  kSeletePathChars - 1);
}

int32_t CDrvInterface::IEIsProtectedMode() { return proxy_ && proxy_->IEIsProtectedMode() ? 1 : 0; }

int32_t CDrvInterface::UACEnabled() { return proxy_ && proxy_->UACEnabled() ? 1 : 0; }

InvokeStatus CDrvInterface::Invoke(int dispid, std::span<const ScriptArg> args, std::optional<ScriptArg>& result) {
  result.reset();
  const MethodInfo* method = FindMethod(dispid);
  if (!method) return InvokeStatus::kUnknownMember;
  if (args.size() < method->params.size()) return InvokeStatus::kBadArguments;
  auto text = [&](size_t i) -> const std::u16string& {
    static const std::u16string kEmpty;
    const auto* value = std::get_if<std::u16string>(&args[i]);
    return value ? *value : kEmpty;
  };
  auto number = [&](size_t i) -> int32_t {
    const auto* value = std::get_if<int32_t>(&args[i]);
    return value ? *value : 0;
  };
  auto set = [&](auto value) {
    if (value) result = ScriptArg(std::move(*value));
  };
  switch (dispid) {
    case kInitVelmor: result = InitVelmor(); break;
    case kUnintVelmor: UnintVelmor(); break;
    case kGetPCID: set(GetPCID()); break;
    case kGetDeviceDetail: set(GetDeviceDetail()); break;
    case kGetUpgradeDetail: set(GetUpgradeDetail(text(0))); break;
    case kGetComputerInfo: set(GetComputerInfo()); break;
    case kHttpRequest: result = HttpRequest(number(0), number(1), text(2)); break;
    case kCancelRequest: CancelRequest(number(0)); break;
    case kDisplayDevicePropertiesPage: set(DisplayDevicePropertiesPage(text(0))); break;
    case kUploadUseExternProcess: set(UploadUseExternProcess()); break;
    case kGetVersionDetail: set(GetVersionDetail(text(0))); break;
    case kSeletePath: set(SeletePath(text(0))); break;
    case kIEIsProtectedMode: result = IEIsProtectedMode(); break;
    case kUACEnabled: result = UACEnabled(); break;
    default: return InvokeStatus::kUnknownMember;
  }
  return InvokeStatus::kOk;
}

void CDrvInterface::OnMessage(const platform::WindowMessage& message) {
  if (message.message != kNotifyMessage || !proxy_) return;
  // The address must name a record inside this control's proxy: anything
  // else is not a notification of ours and is not read.
  auto address = static_cast<uintptr_t>(message.lParam);
  auto begin = reinterpret_cast<uintptr_t>(proxy_.get());
  if (address < begin || address + sizeof(_DRV_PROGRESS) > begin + sizeof(CDrvProxy)) return;
  auto copy = records_->Take();
  const void* record = copy ? static_cast<const void*>(copy->data()) : reinterpret_cast<const void*>(address);
  auto event = TranslateNotification(static_cast<int>(message.wParam), record);
  if (event && sink_) sink_(*event);
}

}  // namespace lunet
