// The server's state in SQLite: an id for every device key it has been told
// about, every computer and its latest device list (each device as that
// computer reported it: first hardware and compatible IDs, texts, driver), and
// the stable ids of repository packages and manufacturers. Ids are never
// reused, so an id a client saved keeps naming the same device, package or
// manufacturer.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/device_list_document.h"
#include "server/sqlite_db.h"

namespace driver_server {

struct StoredDevice {
  int64_t id = 0;  // the database id answered to clients
  std::string key;
  std::string hardwareId;
  std::string compatibleId;
  std::string description;
  std::string company;
  std::string className;
  bool isComputer = false;
};

struct ComputerUpload {
  std::string pcid;  // "ComputerId"
  // The other form fields (host name, system version, SMBIOS texts), kept
  // byte for byte: their text is in the client's code page.
  std::vector<std::pair<std::string, std::string>> fields;
};

// An archive a client uploaded for a repository package: the file it is kept
// in (a name the server chose), its size, and who sent it.
struct UploadedArchive {
  int64_t packageId = 0;
  std::string file;
  int64_t size = 0;
  std::string pcid;
  std::string deviceKey;
};

class DriverDatabase {
 public:
  // Opens or creates the database and its tables; throws DatabaseError.
  explicit DriverDatabase(const std::string& path);

  // Files the devices' keys (a new key gets an id) and makes the devices, as
  // reported, the computer's device list, replacing the previous one, in one
  // transaction. Returns each device's database id, in the given order.
  std::vector<int64_t> StoreDeviceList(const ComputerUpload& computer, const std::vector<UploadedDevice>& devices);

  // The computer's latest device list in upload order, as that computer
  // reported it; nothing when the computer never uploaded one.
  std::optional<std::vector<StoredDevice>> ComputerDevices(std::string_view pcid);
  // The device as most of the computers that list it report it; nothing when
  // no computer's list holds it.
  std::optional<StoredDevice> FindDevice(std::string_view key);

  // The id of a package folder or manufacturer name, assigned on first use.
  int64_t PackageId(const std::string& folder);
  int64_t ManufacturerId(std::string_view name);

  // Files an uploaded archive; false (and nothing changed) when the package
  // already has one.
  bool RecordUploadedArchive(const UploadedArchive& archive);
  std::vector<UploadedArchive> UploadedArchives();
  // Drops the record of an archive whose file is gone.
  void ForgetUploadedArchive(int64_t packageId);

 private:
  int64_t IdFor(const char* insertSql, const char* selectSql, std::string_view name);

  std::mutex lock_;
  SqliteDb db_;
};

}  // namespace driver_server
