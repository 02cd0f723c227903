/*
 * Handles the service's form requests and archive lookups. Each request refuses repeated fields,
 * checks the verify code over its own tuple of fields, and validates the rest. It then does its
 * database and repository work inside Guarded, so a DatabaseError becomes a server-fault answer
 * instead of an exception. Each request takes one repository snapshot from repository_.Current()
 * and works on that view throughout. Client-uploaded archives are files in uploads_ indexed by
 * package id in uploaded_, and uploadLock_ guards that map for answers, downloads and uploads
 * alike.
 */
#include "server/driver_service.h"

#include <charconv>
#include <system_error>

#include "platform/cabinet_reader.h"
#include "server/answers.h"
#include "server/device_list_document.h"
#include "server/driver_catalog.h"
#include "server/error_codes.h"
#include "server/package_packer.h"
#include "server/text_util.h"
#include "server/verify_code.h"

namespace driver_server {

namespace {

// Returns a reference to a static empty string for a missing name, so callers can bind references
// without copies. Because absent and empty look the same, UploadDriver checks presence separately
// through kUploadFields.
const std::string& Field(const FormFields& form, const char* name) {
  static const std::string kEmpty;
  auto it = form.find(name);
  return it == form.end() ? kEmpty : it->second;
}

// A form that names a field twice could have one value checked against the
// verify code and another stored; such a form is refused whole.
const std::string* RepeatedField(const FormFields& form) {
  // Stepping by upper_bound visits each distinct name once; the first name holding more than one
  // value is returned.
  for (auto it = form.begin(); it != form.end(); it = form.upper_bound(it->first))
    if (form.count(it->first) > 1) return &it->first;
  return nullptr;
}

// The same message goes into the error body and, prefixed by the code, into the log note.
ServiceAnswer Refuse(int code, const std::string& message) {
  return ServiceAnswer{code, ErrorAnswer(code, message), "ErrorCode=" + std::to_string(code) + " " + message};
}

// Only DatabaseError is turned into an answer; any other exception reaches the caller.
template <typename Work>
ServiceAnswer Guarded(Work work) {
  try {
    return work();
  } catch (const DatabaseError& e) {
    return Refuse(kServerFault, std::string("database failure: ") + e.what());
  }
}

namespace fs = std::filesystem;

// Fields a driver upload must carry; "SystemVersion" may be empty.
constexpr const char* kUploadFields[] = {"UserId",   "ComputerId",  "DeviceId",      "Version",   "Date",
                                         "Provider", "Manufactory", "SystemVersion", "VerifyCode"};

// Unpacked, a cabinet may not claim more than this: its check unpacks it.
constexpr uint64_t kMaxUnpackedBytes = 1ull << 30;

// A creation error is ignored here; the path is returned either way.
fs::path PackFolder(const RunFolder& run) {
  fs::path folder = run.path() / "packed";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

// Chosen in order: the configured upload folder; for no database or ":memory:", a folder inside
// the run folder; otherwise a folder beside the database file, so "/data/drivers.db" gives
// "/data/drivers-uploads".
fs::path UploadFolder(const ArchiveSettings& settings, const std::string& database, const RunFolder& run) {
  if (!settings.uploadFolder.empty()) return settings.uploadFolder;
  if (database.empty() || database == ":memory:") return run.path() / "uploads";
  fs::path file(database);
  return file.parent_path() / (file.stem().string() + "-uploads");
}

// At least one character must precede the suffix, so ".inf" alone is not an INF name.
bool IsInfName(const std::string& name) {
  return name.size() > 4 && EqualsIgnoreCase(std::string_view(name).substr(name.size() - 4), ".inf");
}

}  // namespace

// repository_ is built from runFolder_ and calls database_ through its lambda, so both must be
// constructed before it; member declaration order, not this list, decides that. A null logger is
// replaced with a no-op, so log_ is always callable.
DriverService::DriverService(const std::filesystem::path& repository, const std::string& database,
                             std::string productCode, Logger log, const ArchiveSettings& archives)
    : log_(log ? std::move(log) : Logger([](const std::string&) {})),
      database_(database),
      repository_(
          repository, [this](const std::string& folder) { return database_.PackageId(folder); }, log_,
          PackFolder(runFolder_)),
      productCode_(std::move(productCode)),
      uploads_(UploadFolder(archives, database, runFolder_)),
      maxUploadBytes_(archives.maxUploadBytes) {
  // An archive recorded in the database whose file has disappeared is also forgotten in the
  // database, so no later answer offers it.
  for (UploadedArchive& archive : database_.UploadedArchives()) {
    std::error_code ec;
    if (!fs::is_regular_file(uploads_.PathOf(archive.file), ec)) {
      log_("uploaded archive " + archive.file + " is gone: its package is no longer held");
      database_.ForgetUploadedArchive(archive.packageId);
      continue;
    }
    uploaded_.emplace(archive.packageId, std::move(archive));
  }
}

// Versions already marked as uploaded are left alone. Any other version whose id has an uploaded
// archive is marked, and it reports that archive's size in place of the repository's.
void DriverService::AddUploads(DeviceAnswer& device) {
  std::lock_guard<std::mutex> guard(uploadLock_);
  for (VersionAnswer& version : device.versions) {
    if (version.uploaded) continue;
    auto found = uploaded_.find(version.id);
    if (found == uploaded_.end()) continue;
    version.uploaded = true;
    version.size = found->second.size;
  }
}

// Returns an empty string when the archive passes, else the reason for refusing it. The entries
// are listed first. An entry with an empty name refuses the archive, at least one INF must be
// present, and the claimed sizes must total at most 1 GiB. Only then is the archive fully unpacked
// into a scratch folder, which is removed whether or not unpacking succeeded.
std::string DriverService::CheckArchive(const fs::path& archive) {
  std::vector<platform::CabinetEntry> entries;
  std::string error;
  if (!platform::ListCabinet(archive, entries, &error)) return "the archive is not a cabinet: " + error;
  bool hasInf = false;
  uint64_t unpacked = 0;
  for (const platform::CabinetEntry& entry : entries) {
    if (entry.fileName.empty()) return "the cabinet holds a file whose name is not a plain file name";
    hasInf = hasInf || IsInfName(entry.fileName);
    unpacked += entry.size;
  }
  if (!hasInf) return "the cabinet holds no INF file";
  if (unpacked > kMaxUnpackedBytes) return "the cabinet's files are larger than 1 GiB";
  // Every file must come out whole: a damaged block is found now, not by
  // the computer that downloads it.
  fs::path unpackFolder = runFolder_.path() / ("check-" + archive.filename().string());
  std::error_code ec;
  fs::create_directories(unpackFolder, ec);
  bool whole = platform::ExtractCabinet(archive, unpackFolder, &error);
  fs::remove_all(unpackFolder, ec);
  if (!whole) return "the cabinet's files can't be unpacked: " + error;
  return {};
}

// The verify code covers ComputerId, ComputerName, UserId and the product code. It is checked
// before the empty-ComputerId test, so a wrong code is the error reported first.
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
  // Every field other than the id, the code and the document itself is stored with the computer.
  for (const auto& [name, value] : form)
    if (name != "ComputerId" && name != "VerifyCode" && name != "DeviceData") computer.fields.emplace_back(name, value);

  return Guarded([&] {
    std::vector<int64_t> ids = database_.StoreDeviceList(computer, *devices);
    return ServiceAnswer{kAnswerOk, UploadAnswer(*devices, ids),
                         "ErrorCode=0 devices=" + std::to_string(devices->size())};
  });
}

// OSVersion is used three ways: it is part of the verify code, it is unpacked into the system
// version, and it is passed raw to DescribeDevice.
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
    // Each device's answer gets its uploaded archives added before its versions are counted; the
    // count serves only the log note.
    for (const StoredDevice& device : *stored) {
      devices.push_back(DescribeDevice(device, *repository, *system, osVersion, database_));
      AddUploads(devices.back());
      versions += devices.back().versions.size();
    }
    return ServiceAnswer{kAnswerOk, DeviceListAnswer(repository->categories, ManufacturersOf(devices), devices),
                         "ErrorCode=0 devices=" + std::to_string(devices.size()) +
                             " versions=" + std::to_string(versions)};
  });
}

// Checks run in a fixed order: parse problems, repeated fields, presence of all nine fields, the
// verify code (UserId, ComputerId, DeviceId, product code), non-empty ids, the file count, the
// size limit, then the archive itself. The size check comes before "no archive", so
// kArchiveTooLarge is reported even if upload.archive is null.
ServiceAnswer DriverService::UploadDriver(DriverUpload& upload) {
  if (!upload.malformed.empty()) return Refuse(kBadRequest, upload.malformed);
  const FormFields& form = upload.fields;
  if (const std::string* name = RepeatedField(form)) return Refuse(kBadRequest, "field " + name->substr(0, 64) + " given twice");
  for (const char* name : kUploadFields)
    if (form.find(name) == form.end()) return Refuse(kBadRequest, std::string("no ") + name);
  const std::string& pcid = Field(form, "ComputerId");
  const std::string& key = Field(form, "DeviceId");
  if (!VerifyCodeMatches(Field(form, "VerifyCode"), {Field(form, "UserId"), pcid, key, productCode_}))
    return Refuse(kWrongVerifyCode, "wrong VerifyCode");
  if (pcid.empty()) return Refuse(kBadRequest, "no ComputerId");
  if (key.empty()) return Refuse(kBadRequest, "no DeviceId");
  if (upload.fileParts > 1) return Refuse(kBadRequest, "more than one file");
  if (upload.archiveTooLarge)
    return Refuse(kArchiveTooLarge, "the archive is larger than " + std::to_string(maxUploadBytes_) + " bytes");
  if (upload.fileParts == 0 || !upload.archive) return Refuse(kBadRequest, "no archive");

  return Guarded([&]() -> ServiceAnswer {
    auto devices = database_.ComputerDevices(pcid);
    if (!devices) return Refuse(kUnknownComputer, "this computer has not uploaded its device list");
    const StoredDevice* device = nullptr;
    // Device keys compare ignoring case; if several devices match, the last one wins.
    for (const StoredDevice& candidate : *devices)
      if (EqualsIgnoreCase(candidate.key, key)) device = &candidate;
    if (!device) return Refuse(kUnknownDevice, "this computer's device list has no device " + key.substr(0, 64));

    // The version the client holds must be one the repository lists for
    // this device, compared as the client compares it when it decides to
    // upload: version, date, provider and manufacturer.
    std::shared_ptr<const Repository> repository = repository_.Current();
    const DriverPackage* package = nullptr;
    bool anyHeld = false;
    // Picks the first matching package whose four fields equal the form's, ignoring case, and
    // whose archive the server lacks. If every such package is already held, the answer is
    // kAlreadyHeld rather than kNotAskedFor. The lock is taken per candidate and released before
    // the slow archive check.
    for (const DriverPackage* candidate : repository->MatchingPackages(device->hardwareId, device->compatibleId)) {
      if (!EqualsIgnoreCase(candidate->version, Field(form, "Version")) ||
          !EqualsIgnoreCase(candidate->date, Field(form, "Date")) ||
          !EqualsIgnoreCase(candidate->provider, Field(form, "Provider")) ||
          !EqualsIgnoreCase(candidate->manufacturer, Field(form, "Manufactory")))
        continue;
      std::lock_guard<std::mutex> guard(uploadLock_);
      if (candidate->held || uploaded_.count(candidate->id)) {
        anyHeld = true;
        continue;
      }
      package = candidate;
      break;
    }
    if (!package && anyHeld) return Refuse(kAlreadyHeld, "the server already holds this driver's archive");
    if (!package) return Refuse(kNotAskedFor, "the repository has no package of this driver for this device");

    // An empty file is refused before CheckArchive tries to read it as a cabinet.
    if (upload.archive->size() == 0) return Refuse(kBadArchive, "the archive is empty");
    if (std::string problem = CheckArchive(upload.archive->path()); !problem.empty())
      return Refuse(kBadArchive, problem);

    // Another upload of the same package may have finished while the lock was released during
    // CheckArchive, so uploaded_ is checked again. The lock then stays held through Keep and the
    // database record, so the map and the database change together.
    std::lock_guard<std::mutex> guard(uploadLock_);
    if (uploaded_.count(package->id)) return Refuse(kAlreadyHeld, "the server already holds this driver's archive");
    // The file name is "<id>-<folder>.cab"; for example, id 42 and folder "usb3" give
    // "42-usb3.cab".
    UploadedArchive archive{package->id, std::to_string(package->id) + "-" + package->folder + ".cab",
                            static_cast<int64_t>(upload.archive->size()), pcid, device->key};
    std::string error;
    if (!uploads_.Keep(*upload.archive, archive.file, error)) return Refuse(kServerFault, error);
    // If recording throws, or reports that the package already has an archive, the kept file is
    // removed and the exception rethrown for Guarded to answer.
    try {
      if (!database_.RecordUploadedArchive(archive)) throw DatabaseError("the package already has an archive");
    } catch (...) {
      std::error_code ec;
      fs::remove(uploads_.PathOf(archive.file), ec);
      throw;
    }
    // Built before `archive` is moved into the map, since it reads archive.size.
    std::string note = "ErrorCode=0 device=" + device->key + " package=" + package->folder +
                       " bytes=" + std::to_string(archive.size);
    int64_t id = package->id;
    uploaded_.emplace(id, std::move(archive));
    return ServiceAnswer{kAnswerOk, DriverUploadAnswer(id), std::move(note)};
  });
}

// Rejects empty text, a leading sign, trailing characters, overflow, and zero or negative ids. For
// example, "12a" and "0" are both kMalformedId. A sign is checked explicitly because from_chars
// accepts '-' for signed types. Once the id is known, an archive the repository holds takes
// precedence over an uploaded one.
ArchiveLookup DriverService::FindArchive(std::string_view driverId) {
  ArchiveLookup lookup;
  int64_t id = 0;
  auto [end, ec] = std::from_chars(driverId.data(), driverId.data() + driverId.size(), id);
  if (driverId.empty() || driverId.front() == '-' || driverId.front() == '+' || ec != std::errc() ||
      end != driverId.data() + driverId.size() || id <= 0) {
    lookup.result = ArchiveLookup::kMalformedId;
    lookup.note = "request=5 DriverId is not a driver id";
    return lookup;
  }
  std::shared_ptr<const Repository> repository = repository_.Current();
  const DriverPackage* package = nullptr;
  for (const DriverPackage& candidate : repository->packages)
    if (candidate.id == id) package = &candidate;
  if (!package) {
    lookup.result = ArchiveLookup::kUnknownId;
    lookup.note = "request=5 no driver " + std::to_string(id);
    return lookup;
  }
  lookup.note = "request=5 driver=" + std::to_string(id) + " package=" + package->folder;
  if (package->held) {
    lookup.result = ArchiveLookup::kFound;
    lookup.path = package->archivePath;
    return lookup;
  }
  // The lock is needed only for uploaded_; the repository snapshot is read without it.
  std::lock_guard<std::mutex> guard(uploadLock_);
  if (auto found = uploaded_.find(id); found != uploaded_.end()) {
    lookup.result = ArchiveLookup::kFound;
    lookup.path = uploads_.PathOf(found->second.file);
    return lookup;
  }
  lookup.result = ArchiveLookup::kNoArchive;
  lookup.note += " has no archive";
  return lookup;
}

// The verify code covers only DeviceId and the product code. FindDevice looks the key up across
// all computers, so no ComputerId is needed.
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
    AddUploads(device);
    std::string note = "ErrorCode=0 device=" + device.key + " versions=" + std::to_string(device.versions.size());
    return ServiceAnswer{kAnswerOk, SingleDeviceAnswer(repository->categories, ManufacturersOf({device}), device),
                         std::move(note)};
  });
}

}  // namespace driver_server
