/*
 * Runs the driver package commands. Backup-and-upload, download and local backup each work in Run:
 * they loop over the parameter's items, check cancelled() between steps, and end with one kind-2
 * finish record whose code is kRequestCancelled when stopped. The HTTP transfers go through
 * RunTransfer, which publishes the agent in running_ under runningLock_ so that Cancel on another
 * thread can stop it mid-transfer. Backup-and-upload also keeps each upload in answers_ until the
 * notification thread's Accept reads its answer. Install does all its work in Start, writing
 * install.ini and launching the installer.
 */
#include "kernel/transfer_commands.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "http/http_download.h"
#include "kernel/computer_info.h"
#include "kernel/device_detail.h"
#include "kernel/driver_upload.h"
#include "kernel/driver_verdicts.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_shared.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/shell_execute.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace velmor {

namespace {

constexpr char16_t kPackageSuffix[] = u".zip";
constexpr char16_t kInstallerProgram[] = u"fenwy";

// A null field of the device record becomes an empty view, so the writers below never read through
// null.
std::u16string_view OrEmpty(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// The folder a command works in: the parameter's "path" (a Windows-style or
// host path), or the working folder's `fallback`. Nothing when "path" names
// no usable place.
std::optional<std::filesystem::path> CommandFolder(const RequestParam& param, const char* fallback) {
  std::u16string path = param.Path();
  // Only an empty "path" falls back to the working folder, and that branch always yields a value;
  // a given path is usable only if CallerPath returns one.
  if (path.empty()) return CKernelConfig::Get().workingFolder / fallback;
  return platform::CallerPath(path);
}

std::filesystem::path PackagePath(const std::filesystem::path& folder, std::u16string_view key) {
  // For example, folder F and key "ABC" give F/ABC.zip.
  return folder / platform::PathFromUtf16(std::u16string(key) + kPackageSuffix);
}

// Writes one section of a package description file ("drvinfo.ini",
// "upload.ini"): the keys in the order readers expect.
void WritePackageSection(const std::filesystem::path& file, std::u16string_view key, std::u16string_view desc,
                         std::u16string_view version, std::u16string_view date, std::u16string_view manufactory,
                         std::u16string_view provider) {
  // The array's order is the order the keys are written to the section.
  const std::pair<std::u16string_view, std::u16string_view> entries[] = {
      {u"desc", desc}, {u"version", version}, {u"date", date}, {u"manufactory", manufactory}, {u"provider", provider},
  };
  for (const auto& [name, value] : entries) {
    // A failed key is logged and the remaining keys are still written.
    if (!platform::WriteProfileString(file, key, name, value))
      KernelLog().Write(u"write %s [%s] %s failure", platform::PathToUtf16(file), key, name);
  }
}

}  // namespace

void WriteInstalledDriverSection(const std::filesystem::path& file, std::u16string_view key,
                                 const _DRV_DEVICE& device) {
  const _DRV_DRIVER* driver = device.Driver;
  // Without an installed driver, only "desc" can carry text; the other four keys are written
  // empty.
  WritePackageSection(file, key, OrEmpty(device.DeviceDesc), driver ? OrEmpty(driver->Version) : u"",
                      driver ? OrEmpty(driver->Date) : u"", driver ? OrEmpty(driver->Manufactory) : u"",
                      driver ? OrEmpty(driver->Provider) : u"");
}

namespace {

// Backs the device's driver up as `archive`; the library's code (0 done).
uint32_t BackupTo(const CDeviceStore& store, const DeviceEntry& entry, const std::filesystem::path& archive) {
  // Without the library function the result is 2, which callers treat like any nonzero library
  // code.
  if (!store.library().BackupDeviceDriver) return 2;
  std::u16string path = platform::PathToUtf16(archive);
  return store.library().BackupDeviceDriver(const_cast<_DRV_DEVICE*>(entry.record), path.c_str(), nullptr);
}

// Removes a folder and everything in it.
void DeleteFolderTree(const std::filesystem::path& folder) {
  std::error_code ec;
  // The error_code overload does not throw; a failure is only logged.
  std::filesystem::remove_all(folder, ec);
  if (ec) KernelLog().Write(u"delete %s failure", platform::PathToUtf16(folder));
}

// The items of a download: the text split at blanks, empty parts dropped.
std::vector<std::u16string_view> SplitAtBlanks(std::u16string_view text) {
  std::vector<std::u16string_view> parts;
  size_t at = 0;
  // Example: "A  B" pushes "A" (0 to 1), finds an empty part between the blanks (skipped) and then
  // pushes "B".
  while (at < text.size()) {
    size_t end = text.find(u' ', at);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace

bool UsableAsFileName(std::u16string_view key) {
  // Rejects names that would name the folder itself or its parent, and any separator, drive colon
  // or embedded null that could leave the folder.
  if (key.empty() || key == u"." || key == u"..") return false;
  return key.find_first_of(u"\\/:") == std::u16string_view::npos && key.find(u'\0') == std::u16string_view::npos;
}

bool CreateFolderTree(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The result comes from is_directory, not create_directories, so an existing folder succeeds and
  // a file in the way fails.
  return std::filesystem::is_directory(folder, ec);
}

std::u16string InstallerParameters(const std::filesystem::path& installList) {
  return u" -f" + platform::PathToUtf16(installList);
}

// ---- transfers ----

bool CTransferCommand::ParameterUsable() const { return CommandFolder(*param_, "temp").has_value(); }

// The fallback never changes the result, because an empty "path" always yields a folder.
bool CBackupDriversCommand::ParameterUsable() const { return CommandFolder(*param_, "backup").has_value(); }

void CTransferCommand::Cancel() {
  // The base cancel runs first so cancelled() is already true when a transfer that RunTransfer has
  // not yet published checks it.
  CWorkerCommand::Cancel();
  std::lock_guard<std::mutex> guard(runningLock_);
  // running_ is cleared under the same lock before RunTransfer returns, so the agent is never used
  // here after its transfer has ended.
  if (running_) running_->HTTPCancelRequest();
}

uint32_t CTransferCommand::RunTransfer(CHttpBase& agent, int requestId, std::u16string_view method, int responseKind,
                                       std::u16string_view url) {
  agent.HTTPSetCallBack(pipeFd_, messageType_);
  {
    std::lock_guard<std::mutex> guard(runningLock_);
    // The agent is published before cancelled() is checked: either Cancel sees it here or the
    // check below sees the flag.
    running_ = &agent;
  }
  // A cancel that came just before the transfer was recorded stops it too.
  if (cancelled()) agent.HTTPCancelRequest();
  // The transfer runs synchronously on this thread; its finish record goes to the report channel
  // set above.
  uint32_t result = static_cast<uint32_t>(agent.HTTPCreateRequest(requestId, method, responseKind, url, 0));
  // Cleared before returning because the caller may destroy the agent right after, as the download
  // does with its local agent.
  std::lock_guard<std::mutex> guard(runningLock_);
  running_ = nullptr;
  return result;
}

// ---- backup and upload ----

int CBackupAndUploadCommand::Accept(int kind) {
  // Only kind-0 upload records carry an answer to check; every other kind is accepted.
  if (kind != kDrvKindFinishedByAgent) return 1;
  std::shared_ptr<CHttpUploadFile> upload;
  {
    std::lock_guard<std::mutex> guard(answersLock_);
    // An empty queue means the upload's answer was already removed after a failed transfer, so the
    // record is accepted.
    if (answers_.empty()) return 1;
    upload = std::move(answers_.front());
    answers_.pop_front();
  }
  // The shared pointer keeps the upload alive here even after the command thread has dropped it,
  // and the check runs outside the lock.
  return DriverUploadAccepted(upload->ResponseBody());
}

uint32_t CBackupAndUploadCommand::Upload(const std::u16string& archive, const _DRV_DEVICE& device,
                                         const std::u16string& key) {
  if (!device.Driver) return kRequestBadParameter;
  CComputerInfo* computer = KernelShared::Get().computer();
  auto upload = std::make_shared<CHttpUploadFile>();
  // Without the computer inventory the OS version field is sent empty.
  AddDriverUploadForm(*upload, archive, device, key, computer ? std::u16string_view(computer->m_szOSVersion) : u"");
  // Filed before it runs: its finish record may be handled before the call
  // below returns.
  {
    std::lock_guard<std::mutex> guard(answersLock_);
    answers_.push_back(upload);
  }
  uint32_t result = RunTransfer(*upload, kRequestBackupAndUpload, u"POST", kHttpResponseText, DriverUploadUrl());
  if (result != 0) {
    // A failed upload's record is not checked, so its answer is not waited for.
    std::lock_guard<std::mutex> guard(answersLock_);
    // Found by pointer rather than taken from the back, since the notification thread may
    // meanwhile have popped earlier uploads.
    auto it = std::find(answers_.begin(), answers_.end(), upload);
    if (it != answers_.end()) answers_.erase(it);
  }
  return result;
}

uint32_t CBackupAndUploadCommand::Run() {
  CDeviceStore* store = KernelShared::Get().store();
  auto folder = CommandFolder(*param_, "temp");
  const bool force = param_->Force();
  if (store && folder) {
    for (const std::u16string& key : param_->items) {
      const DeviceEntry* entry = store->FindDevice(key);
      if (!entry) continue;
      if (!force) {
        auto lock = store->ReadServerData();
        // Unless forced, a device is uploaded only when UploadVerdict returns 1, read under the
        // server-data read lock.
        if (UploadVerdict(*entry, nullptr, store->serverData()) != 1) continue;
      }
      // The folder is created for each device; its result is not checked, and a failed creation
      // shows up as a failed backup.
      CreateFolderTree(*folder);
      auto archive = PackagePath(*folder, entry->key);
      uint32_t backup = BackupTo(*store, *entry, archive);
      KernelLog().Write(u"backupdriver return %d", static_cast<int>(backup));
      // Cancellation is checked between the backup and the upload, so a cancelled command uploads
      // no further archive.
      if (cancelled()) break;
      if (backup == 0) {
        uint32_t uploaded = Upload(platform::PathToUtf16(archive), *entry->record, entry->key);
        KernelLog().Write(u"uploaddriver item return %d", static_cast<int>(uploaded));
        if (cancelled()) break;
      }
    }
    // The whole folder, including a folder named by "path", is removed after the loop, also when
    // it was cancelled.
    DeleteFolderTree(*folder);
  }
  const bool stopped = cancelled();
  ReportFinish(kDrvKindFinishedByKernel, stopped ? kRequestCancelled : 0);
  // The finish record is already sent; the return value only tells the caller whether the run was
  // stopped.
  return stopped ? kRequestStoppedByCancel : 0;
}

// ---- download ----

uint32_t CDownloadDriversCommand::Run() {
  CDeviceStore* store = KernelShared::Get().store();
  const auto& config = CKernelConfig::Get();
  auto folder = CommandFolder(*param_, "download");
  // When the folder can't be made, nothing is downloaded but the finish record still carries 0
  // unless cancelled.
  if (folder && CreateFolderTree(*folder)) {
    auto index = *folder / platform::PathFromUtf16(u"drvinfo.ini");
    for (const std::u16string& item : param_->items) {
      auto parts = SplitAtBlanks(item);
      // Items with fewer than two parts are skipped; parts after the second are ignored.
      if (parts.size() < 2) continue;
      std::u16string key(parts[0]);
      std::u16string driverId(parts[1]);
      // The key names the archive: one that would leave the folder is not used.
      if (!UsableAsFileName(key)) {
        KernelLog().Write(u"download item %s skipped: not a device key", key);
        continue;
      }
      auto archive = PackagePath(*folder, key);
      CHttpDownload download;
      download.HTTPAddFileName(platform::PathToUtf16(archive));
      std::u16string url = config.serverUrl + config.driverDownloadPath + u"?DriverId=" + driverId;
      uint32_t result = RunTransfer(download, kRequestDownloadDrivers, u"GET", kHttpResponseXml, url);
      // The package is described only after a successful download and with a store; a device or
      // version the server data lacks gets no section.
      if (result == 0 && store) {
        auto lock = store->ReadServerData();
        const DeviceInfo* info = store->FindDeviceInfo(key);
        const VersionInfo* version =
            info ? CDeviceStore::FindVersion(*info, LeadingInteger(platform::Utf16ToUtf8(driverId))) : nullptr;
        if (version)
          WritePackageSection(index, key, info->deviceName, version->name, version->date, version->manufacturer,
                              version->provider);
      }
      if (cancelled()) break;
    }
  } else {
    KernelLog().Write(u"create download folder failure");
  }
  const bool stopped = cancelled();
  ReportFinish(kDrvKindFinishedByKernel, stopped ? kRequestCancelled : 0);
  return stopped ? kRequestStoppedByCancel : 0;
}

// ---- local backup ----

uint32_t CBackupDriversCommand::Run() {
  CDeviceStore* store = KernelShared::Get().store();
  auto folder = CommandFolder(*param_, "backup");
  if (store && folder) {
    auto index = *folder / platform::PathFromUtf16(u"drvinfo.ini");
    // The total counts every item, including unknown devices, while progress is reported only for
    // capable ones; with three items and an unknown second, the reports are 1/3 and 3/3.
    const uint32_t total = static_cast<uint32_t>(param_->items.size());
    uint32_t position = 0;
    for (const std::u16string& key : param_->items) {
      ++position;
      const DeviceEntry* entry = store->FindDevice(key);
      if (!entry) continue;
      if (CDeviceStore::IsBackupCapable(*entry)) {
        CreateFolderTree(*folder);
        uint32_t backup = BackupTo(*store, *entry, PackagePath(*folder, entry->key));
        // Only a successful backup gets a section in drvinfo.ini; a failed one is logged but still
        // reported as progress.
        if (backup == 0) WriteInstalledDriverSection(index, entry->key, *entry->record);
        else KernelLog().Write(u"backupdriver return %d", static_cast<int>(backup));
        ReportProgress(total, position, platform::Utf16ToAnsi(OrEmpty(entry->record->DeviceDesc)));
      }
      if (cancelled()) break;
    }
  }
  const bool stopped = cancelled();
  ReportFinish(kDrvKindFinishedByKernel, stopped ? kRequestCancelled : 0);
  return stopped ? kRequestStoppedByCancel : 0;
}

// ---- install ----

unsigned long CInstallDriversCommand::Start(int pipeFd, int messageType, int async, const char16_t* param) {
  CDeviceStore* store = KernelShared::Get().store();
  if (!store) return kRequestNotInitialised;
  // Everything runs synchronously in Start, and its return value is the request's result.
  if (!TakeArguments(pipeFd, messageType, async, param)) return kRequestBadParameter;
  auto folder = CommandFolder(*param_, "download");
  if (!folder) return kRequestBadParameter;
  auto index = *folder / platform::PathFromUtf16(u"install.ini");
  std::error_code ec;
  // Removing the old list keeps only this request's devices in it; a failed removal is ignored.
  std::filesystem::remove(index, ec);  // a read-only list is removed all the same: the folder decides
  for (const std::u16string& key : param_->items) {
    const DeviceEntry* entry = store->FindDevice(key);
    if (!entry) continue;
    // An installer started on a list that isn't there would install nothing
    // and the page would think it did.
    if (!platform::WriteProfileString(index, entry->key, u"desc", OrEmpty(entry->record->DeviceDesc))) {
      KernelLog().Write(u"write %s failure", platform::PathToUtf16(index));
      return kRequestInstallerFailed;
    }
  }
  auto program = CKernelConfig::Get().programFolder / platform::PathFromUtf16(kInstallerProgram);
  if (!std::filesystem::exists(program, ec)) {
    KernelLog().Write(u"installer %s not found", platform::PathToUtf16(program));
    return kRequestInstallerFailed;
  }
  long started = platform::ShellExecute(u"open", program, InstallerParameters(index));
  // As with Windows ShellExecute, a result of 32 or less is treated as failure.
  if (started <= 32) {
    KernelLog().Write(u"ShellExecute(%s) failure, return %d", platform::PathToUtf16(program), static_cast<int>(started));
    return kRequestInstallerFailed;
  }
  // Start returns once the installer is launched, without waiting for it; HasFinished reports 1 so
  // nothing more is expected.
  return 0;
}

}  // namespace velmor
