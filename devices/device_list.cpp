#include "devices/device_list.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "devices/device_values.h"
#include "devices/field_scan.h"
#include "devices/package_query.h"
#include "devices/string_list.h"

namespace tessal {
namespace {

using platform::DeviceNode;
using platform::DeviceProperty;
using platform::RegType;
using platform::RegValue;

constexpr std::u16string_view kUnknownDevice = u"Unknown device";

// A multi-string property as a string list; null when it is missing or not
// stored as a multi-string.
DRV_STRING_LIST ListProperty(const DeviceNode& device, DeviceProperty property) {
  const RegValue* value = platform::GetDeviceProperty(device, property);
  if (!value || value->type != RegType::MultiString) return nullptr;
  return MakeStringList(value->text);
}

// Copies text into a fixed field, cut to the field's size less the terminator.
// A cut never leaves half of a surrogate pair behind.
template <size_t N>
void CopyCut(char16_t (&field)[N], std::u16string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(field, text.data(), n * sizeof(char16_t));
  std::memset(field + n, 0, (N - n) * sizeof(char16_t));
}

struct DriverTexts {
  std::u16string version;
  std::u16string date;
  std::u16string provider;
  std::u16string manufactory;
};

// The installed driver as its driver key and the device describe it; nothing
// when the key, one of its values or the manufacturer is missing, or the
// driver date is not a real date.
std::optional<DriverTexts> QueryInstalledDriver(const DeviceNode& device) {
  auto description = DriverKeyString(device, u"DriverDesc");  // required, not kept
  auto provider = DriverKeyString(device, u"ProviderName");
  auto dateText = DriverKeyString(device, u"DriverDate");
  auto versionText = DriverKeyString(device, u"DriverVersion");
  if (!description || !provider || !dateText || !versionText) return std::nullopt;
  auto date = ParseDriverDate(*dateText);
  if (!date) return std::nullopt;
  uint64_t version = ParseDriverVersion(*versionText);
  auto manufactory = StringProperty(device, DeviceProperty::Mfg);
  if (!manufactory || manufactory->size() >= kValueChars) return std::nullopt;
  return DriverTexts{FormatDriverVersion(version), FormatDriverDate(*date), std::u16string(*provider),
                     std::u16string(*manufactory)};
}

void ReleaseDriver(_DRV_DRIVER& driver) {
  std::free(driver.Version);
  std::free(driver.Date);
  std::free(driver.Provider);
  std::free(driver.Manufactory);
  driver = _DRV_DRIVER{};
}

// Sets the record's driver when the query succeeds, reusing a driver record
// already there; leaves it as it was when the query fails.
void FillDriver(const DeviceNode& device, _DRV_DEVICE& record) {
  auto texts = QueryInstalledDriver(device);
  if (!texts) return;
  if (record.Driver) {
    ReleaseDriver(*record.Driver);
  } else {
    record.Driver = static_cast<_DRV_DRIVER*>(std::calloc(1, sizeof(_DRV_DRIVER)));
    if (!record.Driver) return;
  }
  record.Driver->Version = DuplicateText(texts->version);
  record.Driver->Date = DuplicateText(texts->date);
  record.Driver->Provider = DuplicateText(texts->provider);
  record.Driver->Manufactory = DuplicateText(texts->manufactory);
}

void ClearRecord(_DRV_DEVICE& record) {
  ReleaseDeviceRecord(record);
  std::memset(&record, 0, sizeof record);
}

}  // namespace

bool FillDeviceRecord(const DeviceNode& device, _DRV_DEVICE& record, bool wantPackage) {
  auto instanceId = platform::GetDeviceInstanceId(device, kDrvDeviceIdChars);
  if (!instanceId) {
    ClearRecord(record);
    return false;
  }
  CopyCut(record.DeviceId, *instanceId);

  // A device that is installed but not present has no node: it is kept, with
  // status and problem 0.
  auto node = platform::GetDevNodeStatus(device);
  if (node.result != platform::ConfigRet::Success && node.result != platform::ConfigRet::NoSuchDevNode &&
      node.result != platform::ConfigRet::NoSuchValue) {
    ClearRecord(record);
    return false;
  }
  record.Status = node.status;
  record.Problem = node.problem;

  auto description = StringProperty(device, DeviceProperty::FriendlyName);
  if (!description) description = StringProperty(device, DeviceProperty::DeviceDesc);
  CopyCut(record.DeviceDesc, description.value_or(kUnknownDevice));

  // A device that names no class, or a class GUID that can't be read, belongs
  // to the "Other devices" class.
  std::optional<platform::Guid> classGuid;
  if (auto text = StringProperty(device, DeviceProperty::ClassGuid)) classGuid = ScanGuidText(*text);
  record.ClassGuid = classGuid.value_or(kDrvUnknownClass);

  FreeStringList(record.HardwareIds);
  record.HardwareIds = ListProperty(device, DeviceProperty::HardwareId);
  FreeStringList(record.CompatibleIds);
  record.CompatibleIds = ListProperty(device, DeviceProperty::CompatibleIds);

  std::free(record.Location);
  record.Location = nullptr;
  if (auto location = StringProperty(device, DeviceProperty::LocationInformation))
    record.Location = DuplicateText(*location);

  FillDriver(device, record);
  // The installed-package query is only asked for by the backup; a device
  // list never carries packages.
  if (wantPackage) FillPackage(device, record);
  return true;
}

void ReleaseDeviceRecord(_DRV_DEVICE& record) {
  FreeStringList(record.HardwareIds);
  record.HardwareIds = nullptr;
  FreeStringList(record.CompatibleIds);
  record.CompatibleIds = nullptr;
  std::free(record.Location);
  record.Location = nullptr;
  if (record.Driver) {
    ReleaseDriver(*record.Driver);
    std::free(record.Driver);
    record.Driver = nullptr;
  }
  if (record.Package) {
    ReleasePackage(*record.Package);
    std::free(record.Package);
    record.Package = nullptr;
  }
}

void EnumerateDevices(const platform::DeviceInfoSet& set, EnumerationContext& context) {
  for (size_t index = 0;; ++index) {
    const DeviceNode* device = set.Element(index);
    if (!device) break;
    // Once a record has failed or the list is full, no later device can be
    // stored: the rest of the set is not read.
    if (context.stored != index || context.stored >= context.capacity) break;
    if (FillDeviceRecord(*device, context.records[context.stored], context.wantPackage)) ++context.stored;
  }
}

uint32_t MakeDeviceListFrom(std::shared_ptr<const platform::DeviceDatabase> database, _DRV_DEVICE** out) {
  if (!out) return 0;
  *out = nullptr;
  auto* records = static_cast<_DRV_DEVICE*>(std::calloc(kDrvListCapacity, sizeof(_DRV_DEVICE)));
  if (!records) return 0;
  EnumerationContext context{kDrvListCapacity, 0, false, records};
  try {
    EnumerateDevices(platform::DeviceInfoSet::AllClasses(std::move(database)), context);
  } catch (...) {
    // Out of memory while reading: nothing is handed out half made.
    context.stored = 0;
  }
  if (context.stored == 0) {
    FreeDeviceRecords(records);
    return 0;
  }
  *out = records;
  return context.stored;
}

void FreeDeviceRecords(_DRV_DEVICE* list) {
  if (!list) return;
  for (uint32_t i = 0; i < kDrvListCapacity; ++i) ReleaseDeviceRecord(list[i]);
  std::free(list);
}

}  // namespace tessal
