// CDrvProxy's reports: the device detail, upgrade, version and upload-list
// documents, built from the shared device store while its server data is held
// for reading, so that an answer arriving meanwhile can't change it halfway.
#include "kernel/device_detail_document.h"
#include "kernel/driver_version_documents.h"
#include "kernel/drv_proxy.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_shared.h"
#include "kernel/report_document.h"
#include "platform/folders.h"
#include "platform/version.h"

namespace {

// A null argument from the caller becomes an empty view, so builders never see a null pointer.
std::u16string_view Argument(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// Hands a built document to the caller and keeps a debug copy.
int Deliver(std::optional<std::u16string> built, std::u16string& document, const char* debugName) {
  // An empty document counts as failure like a missing one: 0 is returned and `document` is left
  // as it was.
  if (!built || built->empty()) return 0;
  velmor::SaveDebugCopy(*built, debugName);
  document = std::move(*built);
  return 1;
}

}  // namespace

int CDrvProxy::GetDeviceDetail(std::u16string& document) {
  // The store is read only when this proxy is initialised, since only then does it hold the use
  // that keeps the store alive.
  velmor::CDeviceStore* store = initialised_ ? velmor::KernelShared::Get().store() : nullptr;
  if (!store) return 0;
  // The guard lives until return, so the document is built and delivered before the server data
  // may change again.
  auto lock = store->ReadServerData();
  return Deliver(velmor::BuildDeviceDetailDocument(*store, store->serverData()), document, "GetDeviceDetail.xml");
}

int CDrvProxy::GetUpgradeDetail(const char16_t* deviceKey, std::u16string& document) {
  velmor::CDeviceStore* store = initialised_ ? velmor::KernelShared::Get().store() : nullptr;
  if (!store) return 0;
  // The system version is read before the lock is taken, keeping that call out of the locked span.
  uint32_t systemVersion = platform::GetVersion();
  auto lock = store->ReadServerData();
  return Deliver(velmor::BuildUpgradeDocument(*store, store->serverData(), Argument(deviceKey), systemVersion),
                 document, "GetUpgradeDetail.xml");
}

int CDrvProxy::GetVersionDetail(const char16_t* deviceKey, std::u16string& document) {
  auto& shared = velmor::KernelShared::Get();
  velmor::CDeviceStore* store = initialised_ ? shared.store() : nullptr;
  velmor::CComputerInfo* computer = initialised_ ? shared.computer() : nullptr;
  // Both are required because the version document also carries the inventory's computer device
  // id.
  if (!store || !computer) return 0;
  uint32_t systemVersion = platform::GetVersion();
  auto lock = store->ReadServerData();
  return Deliver(velmor::BuildVersionDocument(*store, store->serverData(), Argument(deviceKey),
                                              computer->ComputerDeviceId, systemVersion),
                 document, "GetVersionDetail.xml");
}

int CDrvProxy::GetUploadDriverList(std::u16string& document, const char16_t* folder) {
  velmor::CDeviceStore* store = initialised_ ? velmor::KernelShared::Get().store() : nullptr;
  if (!store) return 0;
  // With no folder given, the "upload" folder inside the configured working folder is listed.
  std::u16string path(Argument(folder));
  if (path.empty()) path = platform::PathToUtf16(velmor::CKernelConfig::Get().workingFolder / "upload");
  auto lock = store->ReadServerData();
  return Deliver(velmor::BuildUploadListDocument(*store, store->serverData(), path), document, "getparam.xml");
}
