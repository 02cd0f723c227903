#include "server/driver_service.h"

#include "server/answers.h"
#include "server/device_list_document.h"
#include "server/driver_catalog.h"
#include "server/error_codes.h"
#include "server/verify_code.h"

namespace driver_server {

namespace {

const std::string& Field(const FormFields& form, const char* name) {
  static const std::string kEmpty;
  auto it = form.find(name);
  return it == form.end() ? kEmpty : it->second;
}

// A form that names a field twice could have one value checked against the
// verify code and another stored; such a form is refused whole.
const std::string* RepeatedField(const FormFields& form) {
  for (auto it = form.begin(); it != form.end(); it = form.upper_bound(it->first))
    if (form.count(it->first) > 1) return &it->first;
  return nullptr;
}

ServiceAnswer Refuse(int code, const std::string& message) {
  return ServiceAnswer{code, ErrorAnswer(code, message), "ErrorCode=" + std::to_string(code) + " " + message};
}

template <typename Work>
ServiceAnswer Guarded(Work work) {
  try {
    return work();
  } catch (const DatabaseError& e) {
    return Refuse(kServerFault, std::string("database failure: ") + e.what());
  }
}

}  // namespace

DriverService::DriverService(const std::filesystem::path& repository, const std::string& database,
                             std::string productCode, Logger log)
    : database_(database),
      repository_(
          repository, [this](const std::string& folder) { return database_.PackageId(folder); }, std::move(log)),
      productCode_(std::move(productCode)) {}

ServiceAnswer DriverService::UploadDeviceList(const FormFields& form) {
  if (const std::string* name = RepeatedField(form)) return Refuse(kBadRequest, "field " + name->substr(0, 64) + " given twice");
  const std::string& pcid = Field(form, "ComputerId");
  if (!VerifyCodeMatches(Field(form, "VerifyCode"),
                         {pcid, Field(form, "ComputerName"), Field(form, "UserId"), productCode_}))
    return Refuse(kWrongVerifyCode, "wrong VerifyCode");
  if (pcid.empty()) return Refuse(kBadRequest, "no ComputerId");
  auto devices = ParseDeviceListDocument(Field(form, "DeviceData"));
  if (!devices) return Refuse(kBadDeviceList, "DeviceData is not a device list document");

  ComputerUpload computer;
  computer.pcid = pcid;
  for (const auto& [name, value] : form)
    if (name != "ComputerId" && name != "VerifyCode" && name != "DeviceData") computer.fields.emplace_back(name, value);

  return Guarded([&] {
    std::vector<int64_t> ids = database_.StoreDeviceList(computer, *devices);
    return ServiceAnswer{kAnswerOk, UploadAnswer(*devices, ids),
                         "ErrorCode=0 devices=" + std::to_string(devices->size())};
  });
}

ServiceAnswer DriverService::GetDeviceList(const FormFields& form) {
  if (const std::string* name = RepeatedField(form)) return Refuse(kBadRequest, "field " + name->substr(0, 64) + " given twice");
  const std::string& pcid = Field(form, "ComputerId");
  const std::string& osVersion = Field(form, "OSVersion");
  if (!VerifyCodeMatches(Field(form, "VerifyCode"), {pcid, Field(form, "UserId"), osVersion, productCode_}))
    return Refuse(kWrongVerifyCode, "wrong VerifyCode");
  if (pcid.empty()) return Refuse(kBadRequest, "no ComputerId");
  std::optional<SystemVersion> system = UnpackSystemVersion(osVersion);
  if (!system) return Refuse(kBadRequest, "OSVersion is not a packed version number");

  return Guarded([&] {
    auto stored = database_.ComputerDevices(pcid);
    if (!stored) return Refuse(kUnknownComputer, "this computer has not uploaded its device list");
    std::shared_ptr<const Repository> repository = repository_.Current();
    std::vector<DeviceAnswer> devices;
    size_t versions = 0;
    for (const StoredDevice& device : *stored) {
      devices.push_back(DescribeDevice(device, *repository, *system, osVersion, database_));
      versions += devices.back().versions.size();
    }
    return ServiceAnswer{kAnswerOk, DeviceListAnswer(repository->categories, ManufacturersOf(devices), devices),
                         "ErrorCode=0 devices=" + std::to_string(devices.size()) +
                             " versions=" + std::to_string(versions)};
  });
}

ServiceAnswer DriverService::QueryDevice(const FormFields& form) {
  if (const std::string* name = RepeatedField(form)) return Refuse(kBadRequest, "field " + name->substr(0, 64) + " given twice");
  const std::string& key = Field(form, "DeviceId");
  const std::string& osVersion = Field(form, "OSVersion");
  if (!VerifyCodeMatches(Field(form, "VerifyCode"), {key, productCode_}))
    return Refuse(kWrongVerifyCode, "wrong VerifyCode");
  if (key.empty()) return Refuse(kBadRequest, "no DeviceId");
  std::optional<SystemVersion> system = UnpackSystemVersion(osVersion);
  if (!system) return Refuse(kBadRequest, "OSVersion is not a packed version number");

  return Guarded([&] {
    auto stored = database_.FindDevice(key);
    if (!stored) return Refuse(kUnknownDevice, "no computer has uploaded device " + key);
    std::shared_ptr<const Repository> repository = repository_.Current();
    DeviceAnswer device = DescribeDevice(*stored, *repository, *system, osVersion, database_);
    std::string note = "ErrorCode=0 device=" + device.key + " versions=" + std::to_string(device.versions.size());
    return ServiceAnswer{kAnswerOk, SingleDeviceAnswer(repository->categories, ManufacturersOf({device}), device),
                         std::move(note)};
  });
}

}  // namespace driver_server
