// The driver server on HTTP: the service's requests on the client's default
// paths (form posts, the multipart driver upload, the archive download), one log line per request, and a stop that may
// come from any thread (a signal-waiting thread, a test).
//
// Connections are served by libmicrohttpd's event loop (a few threads, each
// watching many sockets), so a client that sends slowly costs a socket and a
// little memory, never a thread. Each connection must deliver a whole request
// within the request deadline; an address holds a bounded number of
// connections; a body is kept only up to the size limit, whatever its
// transfer encoding.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "server/driver_service.h"
#include "server/request_log.h"

struct MHD_Connection;
struct MHD_Response;

namespace driver_server {

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr int kDefaultPort = 8731;
inline constexpr char kUploadPath[] = "/api/uploadDevice.php";
inline constexpr char kDeviceListPath[] = "/api/getDeviceList.php";
inline constexpr char kQueryDevicePath[] = "/api/getDeviceDriver.php";
inline constexpr char kDriverUploadPath[] = "/api/upload.api.php";
inline constexpr char kDriverDownloadPath[] = "/api/downloadDriver.php";
// The update channel: files of the update folder below this path.
inline constexpr char kUpdatePathPrefix[] = "/update/";
// In a served update document this text becomes the address the update
// folder is served under, as the client reached it ("http://HOST:PORT/update/").
inline constexpr char kUpdateBasePlaceholder[] = "{update-base}";

// A device list of 4096 devices is a few MiB once form-encoded.
inline constexpr size_t kDefaultMaxBodyBytes = 32 * 1024 * 1024;
inline constexpr int kDefaultRequestDeadlineSeconds = 60;
inline constexpr int kDefaultConnectionsPerAddress = 32;

struct ServerSettings {
  std::string host = kDefaultHost;
  int port = kDefaultPort;  // 0: any free port
  std::filesystem::path repository;
  std::filesystem::path updateFolder;  // empty: no update channel
  std::string database;
  std::string productCode = kDefaultProductCode;
  // Time a connection has to deliver one whole request (headers and body),
  // counted from its first byte or from the end of the previous answer.
  std::chrono::milliseconds requestDeadline = std::chrono::seconds(kDefaultRequestDeadlineSeconds);
  int connectionsPerAddress = kDefaultConnectionsPerAddress;
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  ArchiveSettings archives;
};

class ConnectionWatch;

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
  // Serves until Stop; false when it could not serve.
  bool Run();
  // Ends Run after the requests in progress are answered. Safe before Run
  // starts (Run then returns at once) and from any thread.
  void Stop();

 private:
  friend struct HttpCallbacks;  // the library's C callbacks, which land in the members below
  struct Exchange;
  bool Receive(MHD_Connection* connection, Exchange& exchange, const char* data, size_t* size);
  void Begin(MHD_Connection* connection, Exchange& exchange);
  void Finish(MHD_Connection* connection, Exchange& exchange);
  bool Answer(MHD_Connection* connection, Exchange& exchange, unsigned status, const std::string& body,
              const char* contentType, bool close);
  // Queues a prepared response (and takes it over).
  bool Queue(MHD_Connection* connection, Exchange& exchange, unsigned status, MHD_Response* response,
             bool close);
  void Download(MHD_Connection* connection, Exchange& exchange);
  void ServeUpdateFile(MHD_Connection* connection, Exchange& exchange);
  // The most an upload's body may carry: the archive and its form around it.
  uint64_t MaxUploadBody() const;
  void Completed(Exchange* exchange, bool delivered);

  ServerSettings settings_;
  RequestLog& log_;
  DriverService service_;
  std::unique_ptr<ConnectionWatch> watch_;
  int listenSocket_ = -1;
  bool ipv6_ = false;

  std::mutex lock_;
  std::condition_variable changed_;
  bool stopRequested_ = false;
  std::atomic<int> answering_{0};  // requests whose answer is being made or sent
};

}  // namespace driver_server
