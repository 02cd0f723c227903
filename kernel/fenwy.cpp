#include "kernel/fenwy.h"

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "kernel/device_key.h"
#include "kernel/kernel_config.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

// Profile values are read as into a buffer of 260 characters.
constexpr size_t kValueChars = 260;
constexpr size_t kDeviceKeyChars = 33;

std::u16string_view OrEmpty(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// The "*.zip" files directly in `folder`, in the order the file system
// gives them; the pattern matches without regard to case, as the
// platform's file search does.
std::vector<std::filesystem::path> ListPackages(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    auto name = platform::Utf8ToUtf16(it->path().filename().string());
    if (name.size() >= 4 && platform::EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".zip"))
      found.push_back(it->path());
  }
  return found;
}

}  // namespace

CFenwy::CFenwy()
    : devices_(nullptr),
      classes_(nullptr),
      deviceCount_(0),
      classCount_(0),
      needReboot_(0),
      uploadCancelled_(0),
      currentUpload_(nullptr) {}

CFenwy::CFenwy(const CFenwy& other) = default;
CFenwy& CFenwy::operator=(const CFenwy& other) = default;
CFenwy::~CFenwy() = default;

int CFenwy::Init(int collectComputerInfo) {
  auto programFolder = velmor::FindProgramFolder();
  if (collectComputerInfo) computer_.CollectComputerInfo(programFolder / velmor::kMakerTableFileName);
  if (!library_) {
    auto library = std::make_shared<velmor::DeviceLibrary>();
    if (!velmor::BindDeviceLibrary(programFolder, *library)) return 0;
    library_ = std::move(library);
  }
  if (!library_->MakeDeviceList || !library_->MakeClassList) return 0;
  classCount_ = static_cast<int32_t>(library_->MakeClassList(&classes_));
  deviceCount_ = static_cast<int32_t>(library_->MakeDeviceList(&devices_));
  return devices_ && classes_ ? 1 : 0;
}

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

char16_t* CFenwy::MakeDeviceIDString(char16_t* buffer, _DRV_DEVICE* device) {
  if (!buffer || !device) return nullptr;
  auto key = velmor::MakeDeviceKey(device->HardwareIds);
  if (!key || key->size() + 1 > kDeviceKeyChars) return nullptr;
  std::memcpy(buffer, key->c_str(), (key->size() + 1) * sizeof(char16_t));
  return buffer;
}

_DRV_DEVICE* CFenwy::GetDrvObject(const char16_t* key) {
  if (!key || !devices_) return nullptr;
  char16_t buffer[kDeviceKeyChars];
  for (int32_t i = 0; i < deviceCount_; ++i) {
    if (MakeDeviceIDString(buffer, &devices_[i]) && platform::EqualsNoCase(buffer, key)) return &devices_[i];
  }
  return nullptr;
}

_DRV_CLASS* CFenwy::GetClassObject(_DRV_DEVICE* device) {
  if (!device || !classes_) return nullptr;
  for (int32_t i = 0; i < classCount_; ++i) {
    if (std::memcmp(&classes_[i].ClassGuid, &device->ClassGuid, sizeof device->ClassGuid) == 0) return &classes_[i];
  }
  return nullptr;
}

uint32_t CFenwy::Fenwy(_DRV_DEVICE* device, const char16_t* key, const char16_t* folder) {
  needReboot_ = 0;
  // Without a bound restore function nothing can be installed: the
  // installer's "invalid parameter" says so rather than a false success.
  constexpr uint32_t kNotInstalled = 87;
  if (!library_ || !library_->RestoreDeviceDriver || !key || !folder) return kNotInstalled;
  auto archive = platform::PathFromUtf16(folder) / platform::PathFromUtf16(std::u16string(key) + u".zip");
  int reboot = 0;
  uint32_t result = library_->RestoreDeviceDriver(device, platform::PathToUtf16(archive).c_str(), &reboot);
  needReboot_ = reboot;
  return result;
}

int CFenwy::IsNeedReboot() { return needReboot_; }

int CFenwy::CreateInstallList(const char16_t* folder) {
  if (!folder) return 0;
  auto folderPath = platform::PathFromUtf16(folder);
  auto packages = ListPackages(folderPath);
  if (packages.empty()) return 0;
  auto installList = folderPath / platform::PathFromUtf16(kInstallListFileName);
  auto packageInfo = folderPath / platform::PathFromUtf16(kPackageInfoFileName);
  for (const auto& package : packages) {
    auto key = platform::Utf8ToUtf16(package.stem().string());
    _DRV_DEVICE* device = GetDrvObject(key.c_str());
    if (!device || device->Status == kInstallListSkippedStatus) continue;
    const _DRV_DRIVER* driver = device->Driver;
    const std::pair<std::u16string_view, std::u16string_view> entries[] = {
        {u"desc", device->DeviceDesc},
        {u"version", driver ? OrEmpty(driver->Version) : u""},
        {u"date", driver ? OrEmpty(driver->Date) : u""},
        {u"manufactory", driver ? OrEmpty(driver->Manufactory) : u""},
        {u"provider", driver ? OrEmpty(driver->Provider) : u""},
    };
    for (const auto& [name, fallback] : entries) {
      auto value = platform::GetProfileString(packageInfo, key, name, fallback, kValueChars);
      platform::WriteProfileString(installList, key, name, value);
    }
  }
  return 1;
}

uint32_t CFenwy::Sendrix(_DRV_DEVICE*, const char16_t*, const char16_t*) { return 205; }

void CFenwy::EndSendrix() { uploadCancelled_ = 1; }

uint32_t CFenwy::BackupDriver(_DRV_DEVICE*, const char16_t*, char16_t*) { return 2; }

char16_t* CFenwy::CreateHttpKey(char16_t* buffer, const char16_t*) { return buffer; }
