/*
 * Installs, backs up and uploads driver packages through the object's own binding of the device
 * library. Init binds the library once per object, and copies share that binding through the
 * shared pointer. It then takes the class and device arrays, which every lookup walks in order,
 * and Uninit hands them back. A device is found by making each device's key from its hardware IDs
 * and comparing without case. That is how CreateInstallList pairs "*.zip" names with devices
 * before copying their descriptions into the install list. Sendrix writes the backup archive and
 * then posts it, keeping the running upload under uploadLock_ so EndSendrix on another thread can
 * cancel it.
 */
#include "kernel/fenwy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "http/http_upload_file.h"
#include "kernel/device_key.h"
#include "kernel/driver_upload.h"
#include "kernel/request_codes.h"
#include "kernel/transfer_commands.h"
#include "kernel/verify_code.h"
#include "kernel/kernel_config.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace {

// Profile values are read as into a buffer of 260 characters.
constexpr size_t kValueChars = 260;
// A device key of 32 characters plus the terminator; MakeDeviceIDString refuses a longer key
// instead of writing past a buffer of this size.
constexpr size_t kDeviceKeyChars = 33;

// Turns a missing driver field into an empty fallback, so no view is ever made from a null
// pointer.
std::u16string_view OrEmpty(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// The "*.zip" files directly in `folder`, in the order the file system
// gives them; the pattern matches without regard to case, as the
// platform's file search does.
std::vector<std::filesystem::path> ListPackages(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // An error opening or advancing the iterator ends the loop, so an unreadable folder gives an
  // empty list, which CreateInstallList reports as "no packages".
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // An entry whose type can't be read is skipped rather than ending the search.
    if (!it->is_regular_file(typeError)) continue;
    auto name = platform::Utf8ToUtf16(it->path().filename().string());
    // The last four characters are compared without case: "ab12.Zip" (7 characters, substr(3) is
    // ".Zip") matches, and so does a name that is exactly ".zip".
    if (name.size() >= 4 && platform::EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".zip"))
      found.push_back(it->path());
  }
  return found;
}

}  // namespace

// Null arrays and zero counts make every lookup return null until Init succeeds.
CFenwy::CFenwy()
    : devices_(nullptr),
      classes_(nullptr),
      deviceCount_(0),
      classCount_(0),
      needReboot_(0),
      uploadCancelled_(0),
      currentUpload_(nullptr) {}

// A copy never shares a running upload; it keeps whether uploads were cancelled.
CFenwy::CFenwy(const CFenwy& other)
    : devices_(other.devices_),
      classes_(other.classes_),
      deviceCount_(other.deviceCount_),
      classCount_(other.classCount_),
      needReboot_(other.needReboot_),
      uploadCancelled_(other.uploadCancelled_.load()),
      currentUpload_(nullptr),
      library_(other.library_),
      computer_(other.computer_) {}

// currentUpload_ and the mutex are left alone, so an upload running on this object stays reachable
// by EndSendrix.
CFenwy& CFenwy::operator=(const CFenwy& other) {
  if (this == &other) return *this;
  devices_ = other.devices_;
  classes_ = other.classes_;
  deviceCount_ = other.deviceCount_;
  classCount_ = other.classCount_;
  needReboot_ = other.needReboot_;
  uploadCancelled_ = other.uploadCancelled_.load();
  library_ = other.library_;
  computer_ = other.computer_;
  return *this;
}
CFenwy::~CFenwy() = default;

// The program folder is the registered control's folder, else the executable's. The library is
// bound only when none is held, so an Init after Uninit, or on a copy, reuses the existing
// binding.
int CFenwy::Init(int collectComputerInfo) {
  auto programFolder = velmor::FindProgramFolder();
  if (collectComputerInfo) computer_.CollectComputerInfo(programFolder / velmor::kMakerTableFileName);
  if (!library_) {
    auto library = std::make_shared<velmor::DeviceLibrary>();
    // A failed binding leaves library_ null, so a later Init tries again.
    if (!velmor::BindDeviceLibrary(programFolder, *library)) return 0;
    library_ = std::move(library);
  }
  if (!library_->MakeDeviceList || !library_->MakeClassList) return 0;
  // Only the returned pointers decide the result, not the counts; the counts are whatever the
  // library returns.
  classCount_ = static_cast<int32_t>(library_->MakeClassList(&classes_));
  deviceCount_ = static_cast<int32_t>(library_->MakeDeviceList(&devices_));
  return devices_ && classes_ ? 1 : 0;
}

// Each list is freed only when it exists and the library has the matching free function. The
// pointers are cleared in every case, so a second Uninit frees nothing again.
int CFenwy::Uninit() {
  if (classes_ && library_ && library_->FreeClassList) library_->FreeClassList(classes_);
  if (devices_ && library_ && library_->FreeDeviceList) library_->FreeDeviceList(devices_);
  classes_ = nullptr;
  devices_ = nullptr;
  classCount_ = 0;
  deviceCount_ = 0;
  needReboot_ = 0;
  return 1;
}

// A key of 33 or more characters doesn't fit and gives null, leaving the buffer untouched.
char16_t* CFenwy::MakeDeviceIDString(char16_t* buffer, _DRV_DEVICE* device) {
  if (!buffer || !device) return nullptr;
  auto key = velmor::MakeDeviceKey(device->HardwareIds);
  if (!key || key->size() + 1 > kDeviceKeyChars) return nullptr;
  std::memcpy(buffer, key->c_str(), (key->size() + 1) * sizeof(char16_t));
  return buffer;
}

// Each call derives the key of every device up to the match. A device whose key can't be made
// never matches.
_DRV_DEVICE* CFenwy::GetDrvObject(const char16_t* key) {
  if (!key || !devices_) return nullptr;
  char16_t buffer[kDeviceKeyChars];
  for (int32_t i = 0; i < deviceCount_; ++i) {
    if (MakeDeviceIDString(buffer, &devices_[i]) && platform::EqualsNoCase(buffer, key)) return &devices_[i];
  }
  return nullptr;
}

// The setup class is matched by comparing the GUID bytes; the first equal record wins.
_DRV_CLASS* CFenwy::GetClassObject(_DRV_DEVICE* device) {
  if (!device || !classes_) return nullptr;
  for (int32_t i = 0; i < classCount_; ++i) {
    if (std::memcmp(&classes_[i].ClassGuid, &device->ClassGuid, sizeof device->ClassGuid) == 0) return &classes_[i];
  }
  return nullptr;
}

uint32_t CFenwy::Fenwy(_DRV_DEVICE* device, const char16_t* key, const char16_t* folder) {
  // The flag is cleared first, so a refused call reports no restart.
  needReboot_ = 0;
  // Without a bound restore function nothing can be installed: the
  // installer's "invalid parameter" says so rather than a false success.
  constexpr uint32_t kNotInstalled = 87;
  if (!library_ || !library_->RestoreDeviceDriver || !key || !folder) return kNotInstalled;
  // Folder "C:\pkgs" and key "ab12" give "C:\pkgs\ab12.zip".
  auto archive = platform::PathFromUtf16(folder) / platform::PathFromUtf16(std::u16string(key) + u".zip");
  int reboot = 0;
  uint32_t result = library_->RestoreDeviceDriver(device, platform::PathToUtf16(archive).c_str(), &reboot);
  // The library's restart answer is kept whatever the result was.
  needReboot_ = reboot;
  return result;
}

int CFenwy::IsNeedReboot() { return needReboot_; }

int CFenwy::CreateInstallList(const char16_t* folder) {
  if (!folder) return 0;
  auto folderPath = platform::PathFromUtf16(folder);
  auto packages = ListPackages(folderPath);
  if (packages.empty()) return 0;
  // The install list and the package description are both read or written in the package folder
  // itself.
  auto installList = folderPath / platform::PathFromUtf16(kInstallListFileName);
  auto packageInfo = folderPath / platform::PathFromUtf16(kPackageInfoFileName);
  for (const auto& package : packages) {
    // The file's stem is its key: "AB12.zip" gives "AB12", which GetDrvObject matches without
    // case.
    auto key = platform::Utf8ToUtf16(package.stem().string());
    _DRV_DEVICE* device = GetDrvObject(key.c_str());
    // Skipped packages don't change the result, which stays 1 once any "*.zip" was found.
    if (!device || device->Status == kInstallListSkippedStatus) continue;
    const _DRV_DRIVER* driver = device->Driver;
    const std::pair<std::u16string_view, std::u16string_view> entries[] = {
        {u"desc", device->DeviceDesc},
        {u"version", driver ? OrEmpty(driver->Version) : u""},
        {u"date", driver ? OrEmpty(driver->Date) : u""},
        {u"manufactory", driver ? OrEmpty(driver->Manufactory) : u""},
        {u"provider", driver ? OrEmpty(driver->Provider) : u""},
    };
    // For each of the five names, the package description's value wins, and the device's own data
    // is the fallback. The value goes into the install list's section named by the key.
    for (const auto& [name, fallback] : entries) {
      auto value = platform::GetProfileString(packageInfo, key, name, fallback, kValueChars);
      platform::WriteProfileString(installList, key, name, value);
    }
  }
  return 1;
}

uint32_t CFenwy::BackupDriver(_DRV_DEVICE* device, const char16_t* key, char16_t* folder) {
  constexpr uint32_t kArchiveNotWritten = 5;  // the library's "archive couldn't be written"
  if (!library_ || !library_->BackupDeviceDriver || !key || !folder) return kArchiveNotWritten;
  // At most 255 characters of the folder are used.
  std::u16string folderText(folder, std::min<size_t>(std::char_traits<char16_t>::length(folder), 255));
  if (auto hostFolder = platform::CallerPath(folderText)) velmor::CreateFolderTree(*hostFolder);
  // Joined in the folder's own style, so a Windows-style folder stays one.
  std::u16string archive = folderText;
  // The separator follows the folder's style: "C:\out" gives "C:\out\ab12.zip", and "/tmp/out/"
  // gives "/tmp/out/ab12.zip".
  if (!archive.empty() && archive.back() != u'\\' && archive.back() != u'/')
    archive += archive.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
  archive += std::u16string(key) + u".zip";
  // A path of 260 characters would need 261 with its terminator, so it is refused with 5 and the
  // caller's buffer keeps the folder.
  if (archive.size() + 1 > kValueChars) return kArchiveNotWritten;  // wouldn't fit the caller's buffer
  // From here the caller's buffer holds the archive path, which Sendrix uploads.
  std::memcpy(folder, archive.c_str(), (archive.size() + 1) * sizeof(char16_t));
  return library_->BackupDeviceDriver(device, folder, nullptr);
}

char16_t* CFenwy::CreateHttpKey(char16_t* buffer, const char16_t* key) {
  const auto& config = velmor::CKernelConfig::Get();
  // The code combines the configured user ID, PCID and product code with the key; a null key
  // counts as empty.
  std::u16string code = velmor::UploadDriverVerifyCode(config.userId, config.pcid, OrEmpty(key), config.productCode);
  std::memcpy(buffer, code.c_str(), (code.size() + 1) * sizeof(char16_t));
  return buffer;
}

uint32_t CFenwy::Sendrix(_DRV_DEVICE* device, const char16_t* key, const char16_t* folder) {
  char16_t archive[kValueChars] = {};
  // At most 259 characters are copied into the zeroed array, so the text always ends in a
  // terminator.
  if (folder) std::char_traits<char16_t>::copy(archive, folder, std::min<size_t>(std::char_traits<char16_t>::length(folder), kValueChars - 1));
  uint32_t result = BackupDriver(device, key, archive);
  if (result != 0) return result;
  // The cancel is checked after the backup, so a cancelled upload still leaves its archive
  // written.
  if (uploadCancelled_) return velmor::kRequestStoppedByCancel;
  if (!device->Driver) return velmor::kRequestBadParameter;

  CHttpUploadFile upload;
  velmor::AddDriverUploadForm(upload, archive, *device, key, computer_.m_szOSVersion);
  // No report channel is used: the result comes back from the blocking call below.
  upload.HTTPSetCallBack(kHttpNoReportHandle, 0);
  {
    std::lock_guard<std::mutex> guard(uploadLock_);
    // Recorded under the lock, so EndSendrix sees either null or a live agent.
    currentUpload_ = &upload;
  }
  // A cancel between the check above and the recording stops this upload too.
  if (uploadCancelled_) upload.HTTPCancelRequest();
  result = static_cast<uint32_t>(upload.HTTPCreateRequest(0, u"POST", kHttpResponseText, velmor::DriverUploadUrl(), 0));
  {
    std::lock_guard<std::mutex> guard(uploadLock_);
    // Cleared before `upload` goes out of scope, so EndSendrix never reaches a destroyed agent.
    currentUpload_ = nullptr;
  }
  return result;
}

void CFenwy::EndSendrix() {
  // The flag is set before the lock is taken, so an upload that records itself afterwards still
  // sees the flag at its second check and cancels.
  uploadCancelled_ = 1;
  std::lock_guard<std::mutex> guard(uploadLock_);
  if (currentUpload_) currentUpload_->HTTPCancelRequest();
}
