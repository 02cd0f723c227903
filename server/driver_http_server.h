// The driver server on HTTP: the service's three requests as form posts on
// the client's default paths, one log line per request, and a stop that may
// come from any thread (a signal-waiting thread, a test).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "server/driver_service.h"
#include "server/request_log.h"

namespace httplib {
class Server;
}

namespace driver_server {

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr int kDefaultPort = 8731;
inline constexpr char kUploadPath[] = "/api/uploadDevice.php";
inline constexpr char kDeviceListPath[] = "/api/getDeviceList.php";
inline constexpr char kQueryDevicePath[] = "/api/getDeviceDriver.php";

struct ServerSettings {
  std::string host = kDefaultHost;
  int port = kDefaultPort;  // 0: any free port
  std::filesystem::path repository;
  std::string database;
  std::string productCode = kDefaultProductCode;
};

class DriverHttpServer {
 public:
  // Opens the database and reads the repository (throws DatabaseError or
  // RepositoryError); does not listen yet.
  DriverHttpServer(const ServerSettings& settings, RequestLog& log);
  ~DriverHttpServer();
  DriverHttpServer(const DriverHttpServer&) = delete;
  DriverHttpServer& operator=(const DriverHttpServer&) = delete;

  // Binds the listening socket: the port bound, or -1 when the address can't
  // be used.
  int Bind();
  // Serves until Stop; false when it could not listen.
  bool Run();
  // Ends Run after the requests in progress are answered. Safe before Run
  // starts (Run then returns at once) and from any thread.
  void Stop();

 private:
  void Route();

  ServerSettings settings_;
  RequestLog& log_;
  DriverService service_;
  std::unique_ptr<httplib::Server> http_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> runStarted_{false};
  std::atomic<bool> runFinished_{false};
};

}  // namespace driver_server
