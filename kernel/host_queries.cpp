// Host queries of the proxy: the UAC and protected-mode flags, the folder
// picker with its write test, and a device's property dialog.
#include "kernel/host_queries.h"

#include <algorithm>
#include <string>

#include "kernel/device_library.h"
#include "kernel/drv_proxy.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_shared.h"
#include "platform/browser_protected_mode.h"
#include "platform/folders.h"
#include "platform/folder_browser.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/write_probe.h"

namespace velmor {

namespace {

constexpr char16_t kUacPolicyKey[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

}  // namespace

// Only an NT platform with a major version above 5 counts. A failed version query counts as older.
bool IsNewerSystem() {
  auto version = RunningSystemVersion();
  return version && version->platformId == platform::kPlatformWin32Nt && version->major > 5;
}

int ReadUacFlag() {
  if (!IsNewerSystem()) return 0;
  auto value = platform::RegQueryDword(kUacPolicyKey, u"EnableLUA");
  // A missing value, or any value other than 1, gives 0.
  return value && *value == 1 ? 1 : 0;
}

int ReadProtectedModeFlag() {
  if (!IsNewerSystem()) return 0;
  auto answer = platform::QueryBrowserProtectedMode();
  // A failed query or a negative status counts as not protected, whatever the mode field holds.
  int flag = answer && answer->status >= 0 && answer->protectedMode != 0 ? 1 : 0;
  KernelLog().Write(u"Q: Is IE Run in Protected Mode? A: %d", flag);
  return flag;
}

}  // namespace velmor

namespace {

// The caller's folder buffer, terminator included.
constexpr size_t kFolderChars = 260;
// Room for the folder browser's explanation of a failure or a missing path.
constexpr size_t kReasonChars = 512;

// The shell library's folder browser, loaded from the program folder for the
// one call and unloaded again.
platform::FolderChoice BrowseForFolder(const char16_t* title, char16_t* folder, std::u16string& reason) {
  // The shell library is loaded from the program folder; the LoadedLibrary object unloads it when
  // the function returns.
  auto path = velmor::CKernelConfig::Get().programFolder / platform::kShellLibrary;
  platform::LoadedLibrary library;
  std::string error;
  if (!library.Load(path, &error)) {
    reason = u"the folder browser's library can't be loaded: " + platform::Utf8ToUtf16(error);
    return platform::FolderChoice::NotShown;
  }
  auto entry = reinterpret_cast<platform::BrowseForFolderFn>(library.Symbol(platform::kBrowseForFolderEntry));
  if (!entry) {
    reason = u"the folder browser's library has no entry " + platform::Utf8ToUtf16(platform::kBrowseForFolderEntry);
    return platform::FolderChoice::NotShown;
  }
  char16_t why[kReasonChars] = {};
  // With no title, the browser gets an empty text; it writes at most 260 characters into the
  // folder buffer.
  int choice = entry(platform::kNoWindow, title ? title : u"", folder, kFolderChars, why, kReasonChars);
  reason = why;
  // A choice outside the known values is treated as "not shown", with the number kept in the
  // reason for the log.
  if (choice < 0 || choice > static_cast<int>(platform::FolderChoice::NotShown)) {
    reason = u"the folder browser answered " + platform::Utf8ToUtf16(std::to_string(choice));
    return platform::FolderChoice::NotShown;
  }
  return static_cast<platform::FolderChoice>(choice);
}

}  // namespace

// Both flags were read once, when the kernel settings were first built, so later changes aren't
// seen.
int CDrvProxy::UACEnabled() { return velmor::CKernelConfig::Get().uacEnabled; }

int CDrvProxy::IEIsProtectedMode() { return velmor::CKernelConfig::Get().protectedMode; }

unsigned long CDrvProxy::SelectDrvPath(const char16_t* title, char16_t* folder) {
  using platform::FolderChoice;
  char16_t chosen[kFolderChars] = {};
  // The caller's folder is emptied first, so every outcome except a chosen folder leaves an empty
  // string.
  if (folder) folder[0] = u'\0';
  std::u16string reason;
  switch (BrowseForFolder(title, chosen, reason)) {
    case FolderChoice::Cancelled:
      return velmor::kSelectPathCancelled;
    case FolderChoice::NotShown:
      // Nothing a person could answer: the caller goes on as after a cancel.
      velmor::KernelLog().Write(u"选择目录失败: %s", reason);
      return velmor::kSelectPathCancelled;
    case FolderChoice::NoPath:
      velmor::KernelLog().Write(u"选择目录失败: %s", reason);
      return velmor::kSelectPathNoPath;
    case FolderChoice::Chosen:
      break;
  }
  // A "chosen" answer with an empty path is reported as having no file-system path.
  if (chosen[0] == u'\0') return velmor::kSelectPathNoPath;
  // The full 260-character buffer is copied, terminator included; the caller must provide that
  // room.
  if (folder) std::copy(chosen, chosen + kFolderChars, folder);
  // On older systems there is no write test: the folder counts as usable once chosen.
  if (!velmor::IsNewerSystem()) return 0;

  // The probe creates and removes a named file in the folder, so the result reflects real write
  // access.
  auto probe = platform::ProbeFolderWrite(platform::PathFromUtf16(chosen), velmor::kWriteProbeFileName);
  if (!probe.writable) {
    velmor::KernelLog().Write(u"目录不可写: %s", probe.reason);
    return velmor::kSelectPathNotWritable;
  }
  // A writable folder can still come with a remark from the probe, which is logged.
  if (!probe.reason.empty()) velmor::KernelLog().Write(u"%s", probe.reason);
  return 0;
}

unsigned long CDrvProxy::DisplayDevicePropertiesPage(const char16_t* deviceKey) {
  // An uninitialised proxy has no shared snapshot, so every key gives 202.
  velmor::CDeviceStore* store = initialised_ ? velmor::KernelShared::Get().store() : nullptr;
  const velmor::DeviceEntry* device =
      store && deviceKey ? store->FindDevice(std::u16string_view(deviceKey)) : nullptr;
  if (!device) return velmor::kUnknownDevice;
  auto open = store->library().OpenDevicePropertiesPage;
  // A library without the dialog entry gives 0, as if the dialog had been shown; only the log
  // records it.
  if (!open) {
    velmor::KernelLog().Write(u"设备库没有 OpenDevicePropertiesPage，无法显示设备属性");
    return 0;
  }
  // The library takes a writable record but only reads it.
  open(platform::kNoWindow, const_cast<_DRV_DEVICE*>(device->record));
  return 0;
}
