// The three questions a client asks the driver server, each a form post
// answered with an XML document: upload the computer's device list, fetch
// the device list answer for the computer, query one device. Independent of
// the HTTP layer, so tests and the fuzz target call it directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/archive_store.h"
#include "server/driver_database.h"
#include "server/repository.h"

namespace driver_server {

inline constexpr char kDefaultProductCode[] = "71403c9e25186";

// Form fields as decoded from the body, byte for byte.
using FormFields = std::multimap<std::string, std::string>;

struct ServiceAnswer {
  int errorCode = 0;
  std::string body;  // the XML answer
  std::string note;  // what the request log says about it
};

struct DeviceAnswer;

// Archives uploaded over this size are refused.
inline constexpr uint64_t kDefaultMaxUploadBytes = 128ull * 1024 * 1024;

struct ArchiveSettings {
  // Where uploaded archives are kept. Empty: beside a database file (its name
  // without extension + "-uploads"), or in the run's private folder when the
  // database is ":memory:", so that uploads last exactly as long as the
  // records of them.
  std::filesystem::path uploadFolder;
  uint64_t maxUploadBytes = kDefaultMaxUploadBytes;
};

// A driver upload as the HTTP layer received it.
struct DriverUpload {
  FormFields fields;                         // the form fields, decoded
  std::unique_ptr<IncomingArchive> archive;  // the file part; null when the form had none
  int fileParts = 0;
  bool archiveTooLarge = false;  // the file part passed the limit (and was not kept)
  std::string malformed;         // not empty: the body is no usable multipart form, and why
};

// Where a download finds its archive.
struct ArchiveLookup {
  enum Result { kFound, kMalformedId, kUnknownId, kNoArchive } result = kMalformedId;
  std::filesystem::path path;
  std::string note;  // what the request log says about it
};

class DriverService {
 public:
  using Logger = std::function<void(const std::string&)>;
  // Opens the database, reads the repository (packing the packages kept as
  // source files) and the archives uploaded earlier; throws DatabaseError,
  // RepositoryError or std::runtime_error when one can't be used.
  DriverService(const std::filesystem::path& repository, const std::string& database, std::string productCode,
                Logger log, const ArchiveSettings& archives = {});

  ServiceAnswer UploadDeviceList(const FormFields& form);  // request 2
  ServiceAnswer GetDeviceList(const FormFields& form);     // request 3
  ServiceAnswer QueryDevice(const FormFields& form);       // request 8
  ServiceAnswer UploadDriver(DriverUpload& upload);        // request 4
  ArchiveLookup FindArchive(std::string_view driverId);    // request 5: the text after "DriverId="

  // A temporary file for an upload's archive; null when none can be made.
  std::unique_ptr<IncomingArchive> ReceiveArchive() { return uploads_.Receive(); }
  uint64_t MaxUploadBytes() const { return maxUploadBytes_; }

 private:
  // Marks the versions whose archive a client uploaded as held.
  void AddUploads(DeviceAnswer& device);
  // Why the archive is not a cabinet holding an INF file; empty when it is.
  std::string CheckArchive(const std::filesystem::path& archive);

  Logger log_;
  RunFolder runFolder_;
  DriverDatabase database_;
  RepositoryWatcher repository_;
  const std::string productCode_;
  ArchiveStore uploads_;
  const uint64_t maxUploadBytes_;
  std::mutex uploadLock_;
  std::map<int64_t, UploadedArchive> uploaded_;  // by package id
};

}  // namespace driver_server
