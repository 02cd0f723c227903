#include "server/driver_http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "server/form_body.h"

namespace driver_server {

namespace {

// A device list of 4096 devices is a few MiB once form-encoded.
constexpr size_t kMaxBodyBytes = 32 * 1024 * 1024;
constexpr char kXmlContentType[] = "text/xml; charset=utf-8";

// What the handler on this worker thread says about its request, for the
// log line httplib's logger writes right after the answer.
thread_local std::string requestNote;

}  // namespace

DriverHttpServer::DriverHttpServer(const ServerSettings& settings, RequestLog& log)
    : settings_(settings),
      log_(log),
      service_(settings.repository, settings.database, settings.productCode,
               [&log](const std::string& line) { log.Write(line); }),
      http_(std::make_unique<httplib::Server>()) {
  Route();
}

DriverHttpServer::~DriverHttpServer() = default;

void DriverHttpServer::Route() {
  http_->set_payload_max_length(kMaxBodyBytes);
  // Address reuse lets a restarted server listen while old connections linger,
  // but unlike the library's default (port sharing) a second server on the
  // same address fails instead of silently taking half the requests.
  http_->set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  struct Endpoint {
    const char* path;
    const char* request;
    ServiceAnswer (DriverService::*handle)(const FormFields&);
  };
  static constexpr Endpoint kEndpoints[] = {
      {kUploadPath, "request=2", &DriverService::UploadDeviceList},
      {kDeviceListPath, "request=3", &DriverService::GetDeviceList},
      {kQueryDevicePath, "request=8", &DriverService::QueryDevice},
  };
  for (const Endpoint& endpoint : kEndpoints) {
    // Read through a content reader: httplib refuses form bodies over 8 KiB
    // when it decodes them itself.
    http_->Post(endpoint.path, [this, &endpoint](const httplib::Request&, httplib::Response& res,
                                                 const httplib::ContentReader& read) {
      std::string body;
      read([&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
      });
      ServiceAnswer answer = (service_.*endpoint.handle)(DecodeFormBody(body));
      res.set_content(answer.body, kXmlContentType);
      requestNote = std::string(endpoint.request) + " " + answer.note;
    });
    http_->Get(endpoint.path, [&endpoint](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_header("Allow", "POST");
      res.set_content("only POST is answered here\n", "text/plain");
      requestNote = std::string(endpoint.request) + " not a POST";
    });
  }

  http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    std::string line = req.remote_addr + " " + req.method + " " + req.path + " " + std::to_string(res.status);
    if (!requestNote.empty()) line += " " + requestNote;
    requestNote.clear();
    log_.Write(line);
  });
}

int DriverHttpServer::Bind() {
  if (settings_.port == 0) return http_->bind_to_any_port(settings_.host);
  return http_->bind_to_port(settings_.host, settings_.port) ? settings_.port : -1;
}

bool DriverHttpServer::Run() {
  runStarted_ = true;
  bool listened = true;
  if (!stopRequested_) listened = http_->listen_after_bind();
  runFinished_ = true;
  return listened;
}

void DriverHttpServer::Stop() {
  stopRequested_ = true;
  if (!runStarted_) return;
  // The server only accepts a stop once it is listening; a stop that arrives
  // between Run's check and that moment waits for it instead of being lost.
  while (!runFinished_) {
    if (http_->is_running()) {
      http_->stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace driver_server
