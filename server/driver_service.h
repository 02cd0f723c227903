// The three questions a client asks the driver server, each a form post
// answered with an XML document: upload the computer's device list, fetch
// the device list answer for the computer, query one device. Independent of
// the HTTP layer, so tests and the fuzz target call it directly.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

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

class DriverService {
 public:
  using Logger = std::function<void(const std::string&)>;
  // Opens the database and reads the repository; throws DatabaseError or
  // RepositoryError when either can't be used.
  DriverService(const std::filesystem::path& repository, const std::string& database, std::string productCode,
                Logger log);

  ServiceAnswer UploadDeviceList(const FormFields& form);  // request 2
  ServiceAnswer GetDeviceList(const FormFields& form);     // request 3
  ServiceAnswer QueryDevice(const FormFields& form);       // request 8

 private:
  DriverDatabase database_;
  RepositoryWatcher repository_;
  const std::string productCode_;
};

}  // namespace driver_server
