/*
 * Serves the driver protocol over HTTP with a libmicrohttpd daemon running on a socket that Bind
 * opened beforehand. Each request gets an Exchange, which Access creates on the first call. Begin
 * routes the request and refuses it early on method, framing or size. Receive buffers a form body
 * or streams an upload, and Finish dispatches to DriverService or to the file-serving paths. Every
 * answer goes out through Answer or Queue, which count answers in flight. Completed writes one log
 * line per request and frees its Exchange, while a ConnectionWatch is told each connection's phase
 * so it can cut off slow requests. Run blocks from starting the daemon until Stop, then drains
 * answers in flight for up to five seconds.
 */
#include "server/driver_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "server/answers.h"
#include "server/connection_watch.h"
#include "server/error_codes.h"
#include "server/form_body.h"
#include "server/multipart_upload.h"

namespace driver_server {

namespace {

// The form endpoints answer in XML, while early refusals are plain text.
constexpr char kXmlContentType[] = "text/xml; charset=utf-8";
constexpr char kTextContentType[] = "text/plain; charset=utf-8";

constexpr char kArchiveContentType[] = "application/octet-stream";

// Routes a request path. The request label starts every log note for that request, and handle is
// set only for the form endpoints, which Finish calls through it.
struct Endpoint {
  enum Kind { kForm, kUpload, kDownload, kUpdate };
  const char* path;
  const char* request;
  Kind kind;
  ServiceAnswer (DriverService::*handle)(const FormFields&);
};
// Matched on the exact path. Upload and download have their own code paths, so their handler
// pointers stay null.
constexpr Endpoint kEndpoints[] = {
    {kUploadPath, "request=2", Endpoint::kForm, &DriverService::UploadDeviceList},
    {kDeviceListPath, "request=3", Endpoint::kForm, &DriverService::GetDeviceList},
    {kQueryDevicePath, "request=8", Endpoint::kForm, &DriverService::QueryDevice},
    {kDriverUploadPath, "request=4", Endpoint::kUpload, nullptr},
    {kDriverDownloadPath, "request=5", Endpoint::kDownload, nullptr},
};

// Matched by path prefix rather than exact path, and only when an update folder is configured.
constexpr Endpoint kUpdateEndpoint{kUpdatePathPrefix, "update", Endpoint::kUpdate, nullptr};
// An update document is small; anything larger is not served as one.
constexpr size_t kMaxUpdateDocumentBytes = 4 * 1024 * 1024;

// The file below `folder` a request path names: each segment a plain name
// (no "..", no hidden names, no backslash); nothing otherwise.
std::optional<std::filesystem::path> UpdateFilePath(const std::filesystem::path& folder, std::string_view relative) {
  // Segments are split on '/'. Because the loop runs while start equals the size, a trailing slash
  // yields an empty final segment that is refused. So "img/logo.png" becomes folder/img/logo.png,
  // while "img/", "/x", "a//b" and "../x" give nothing.
  if (folder.empty() || relative.empty()) return std::nullopt;
  std::filesystem::path path = folder;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view segment = relative.substr(start, end - start);
    if (segment.empty() || segment.front() == '.') return std::nullopt;
    for (char c : segment)
      if (c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    path /= std::string(segment);
    start = end + 1;
  }
  return path;
}

// The content type of an update folder's file, by its extension: pages and
// their parts are shown by the client's dialogs; anything else is a file to save.
const char* UpdateContentType(std::string_view name) {
  // The match ignores case and needs at least one character before the extension, so a bare ".png"
  // is served as a plain file.
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"}, {".css", "text/css"},
      {".js", "text/javascript"},            {".png", "image/png"},                {".jpg", "image/jpeg"},
      {".gif", "image/gif"},                 {".txt", "text/plain; charset=utf-8"}};
  for (const auto& [extension, type] : kTypes) {
    size_t n = std::strlen(extension);
    if (name.size() > n && ::strncasecmp(name.data() + name.size() - n, extension, n) == 0) return type;
  }
  return kArchiveContentType;
}

// The Host header when it is a plain host[:port]; else nothing.
bool PlainHost(const char* host) {
  // Returns true only for a non-empty header of fewer than 256 characters, each a letter, digit or
  // one of ".:-[]". The caller falls back to the configured host otherwise.
  if (!host || !*host) return false;
  for (const char* p = host; *p; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr(".:-[]", *p)) return false;
  return std::strlen(host) < 256;
}

// Room for the form fields and part headers around an uploaded archive.
constexpr uint64_t kUploadFormBytes = 1024 * 1024;

// Counts DriverId query arguments so that a repeated one can be told apart from a single one.
MHD_Result CountArgument(void* count, MHD_ValueKind, const char* name, const char*) {
  if (name && std::strcmp(name, "DriverId") == 0) ++*static_cast<unsigned*>(count);
  return MHD_YES;
}

// How long Stop waits for answers in progress before closing everything.
constexpr auto kStopGrace = std::chrono::seconds(5);

// Gives "?" when the library reports no address or the family is neither IPv4 nor IPv6.
std::string AddressOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "?";
  char text[INET6_ADDRSTRLEN] = "?";
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

// How many times each body-framing header appears.
struct HeaderCount {
  unsigned contentLength = 0;
  unsigned transferEncoding = 0;
};

// Header names compare without regard to case, so "content-length" and "Content-Length" count
// together.
MHD_Result CountHeader(void* counts, MHD_ValueKind, const char* name, const char*) {
  auto* count = static_cast<HeaderCount*>(counts);
  if (::strcasecmp(name, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++count->contentLength;
  if (::strcasecmp(name, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) ++count->transferEncoding;
  return MHD_YES;
}

// Connections this process can hold: each costs the library's descriptor and
// the deadline watch's duplicate, and some are kept for the database and logs.
unsigned AffordableConnections() {
  // If getrlimit fails, limit stays zeroed and the default of 1024 holds. A limit of 1024 gives
  // (1024 - 64) / 2 = 480 connections, and any limit of 128 or less gives 32. An unlimited one
  // counts as 1 << 20, which the 8192 cap then clips.
  rlimit limit{};
  rlim_t descriptors = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) descriptors = limit.rlim_cur;
  if (limit.rlim_cur == RLIM_INFINITY) descriptors = 1 << 20;
  rlim_t connections = descriptors > 128 ? (descriptors - 64) / 2 : 32;
  return static_cast<unsigned>(std::min<rlim_t>(connections, 8192));
}

}  // namespace

// One request on a connection, from its headers to its answer.
struct DriverHttpServer::Exchange {
  // Null until Begin routes the request. Any request reaching Finish has one, because Begin
  // answers unrouted requests itself.
  const Endpoint* endpoint = nullptr;
  std::string address;
  std::string method;
  std::string path;
  std::string body;
  std::unique_ptr<MultipartUpload> upload;  // the driver upload's body reader
  // Upload body bytes seen so far, counted against MaxUploadBody.
  uint64_t received = 0;
  bool answered = false;  // an answer is queued
  // Set when a body passed its limit, so Completed can tell a cut body from one the client never
  // finished.
  bool overflowed = false;
  // The status queued, which is meaningful only once answered is set.
  unsigned status = 0;
  // The request's outcome, appended to its log line.
  std::string note;
};

// The library's C callbacks.
struct HttpCallbacks {
  // The library calls this once for the headers with a null context, then once per body chunk with
  // a non-zero size, then once with size 0 when the body is whole. The Exchange allocated on the
  // first call is freed in Completed.
  static MHD_Result Access(void* self, MHD_Connection* connection, const char* url, const char* method,
                           const char*, const char* data, size_t* size, void** context) {
    auto& server = *static_cast<DriverHttpServer*>(self);
    if (*context == nullptr) {
      auto* exchange = new DriverHttpServer::Exchange;
      exchange->address = AddressOf(connection);
      exchange->method = method;
      exchange->path = url;
      *context = exchange;
      server.Begin(connection, *exchange);
      return MHD_YES;
    }
    auto& exchange = *static_cast<DriverHttpServer::Exchange*>(*context);
    // Returning MHD_NO makes the library drop the connection, which is how a failed early answer
    // ends it.
    if (*size != 0) return server.Receive(connection, exchange, data, size) ? MHD_YES : MHD_NO;
    // An early answer was already queued in Begin or Receive, so the final call has nothing left
    // to do.
    if (exchange.answered) return MHD_YES;
    // Nothing may unwind through the library's C code.
    try {
      server.Finish(connection, exchange);
      return MHD_YES;
    } catch (const std::exception& e) {
      // endpoint is non-null here because an unrouted request is answered in Begin and returns at
      // the answered check above.
      exchange.note = std::string(exchange.endpoint->request) + " failed: " + e.what();
      return server.Answer(connection, exchange, MHD_HTTP_INTERNAL_SERVER_ERROR, "the server failed\n",
                           kTextContentType, true)
                 ? MHD_YES
                 : MHD_NO;
    }
  }

  // The context is cleared before the Exchange is deleted, so the library keeps no pointer to
  // freed memory. The watch is told the connection is reading again, ready for the next request on
  // a kept-alive connection.
  static void Completed(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code) {
    auto& server = *static_cast<DriverHttpServer*>(self);
    auto* exchange = static_cast<DriverHttpServer::Exchange*>(*context);
    *context = nullptr;
    server.watch_->Reading(connection);
    server.Completed(exchange, code == MHD_REQUEST_TERMINATED_COMPLETED_OK);
    delete exchange;
  }

  // Any notification other than closed is treated as an open, which registers the connection's
  // socket with the watch.
  static void Connection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<DriverHttpServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      server.watch_->Closed(connection);
      return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) server.watch_->Opened(connection, info->connect_fd, AddressOf(connection));
  }

  // Returns the request's first context: none, so Access sees its first call.
  static void* RequestLine(void* self, const char*, MHD_Connection* connection) {
    // The watch starts timing the request as soon as its request line arrives, before Access is
    // first called.
    static_cast<DriverHttpServer*>(self)->watch_->RequestStarted(connection);
    return nullptr;
  }

  // Messages longer than the 512-byte buffer are cut short. Trailing line breaks are stripped so
  // each message fills exactly one log line.
  static void Log(void* self, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // A body cut off at the size limit ends this way; its own line says why.
    if (std::strstr(text, "Application reported internal error")) return;
    std::string line = std::string("http: ") + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    static_cast<DriverHttpServer*>(self)->log_.Write(line);
  }
};

// The service's log lambda captures the log itself, not this. The watch's callback logs why it cut
// a connection: a missed deadline is answered 408, and a request ended early is answered 400.
DriverHttpServer::DriverHttpServer(const ServerSettings& settings, RequestLog& log)
    : settings_(settings),
      log_(log),
      service_(settings.repository, settings.database, settings.productCode,
               [&log](const std::string& line) { log.Write(line); }, settings.archives),
      watch_(std::make_unique<ConnectionWatch>(
          settings.requestDeadline, [this](const std::string& address, ConnectionWatch::Cut why) {
            log_.Write(address + (why == ConnectionWatch::Cut::kDeadline
                                      ? " request not whole within " +
                                            std::to_string(settings_.requestDeadline.count()) +
                                            " ms: answered 408 and closed"
                                      : std::string(" request ended before it was whole: answered 400 and closed")));
          })) {}

// The socket is closed here only while this object still holds it: Bind succeeded but Run never
// took it over.
DriverHttpServer::~DriverHttpServer() {
  if (listenSocket_ >= 0) ::close(listenSocket_);
}

// Returns -1 if a socket is already held or nothing binds. On success it returns the port actually
// bound, which is the kernel's choice when the configured port is 0.
int DriverHttpServer::Bind() {
  if (listenSocket_ >= 0) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port = std::to_string(settings_.port);
  if (::getaddrinfo(settings_.host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int bound = -1;
  // The first address that both binds and listens wins, and each failed candidate's socket is
  // closed.
  for (addrinfo* candidate = found; candidate && bound < 0; candidate = candidate->ai_next) {
    int socket = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          candidate->ai_protocol);
    if (socket < 0) continue;
    // Address reuse lets a restarted server listen while old connections
    // linger; a second server on the same address still fails.
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(socket, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(socket, 1024) == 0) {
      bound = socket;
      // Remembered so Run can tell the library the socket is IPv6.
      ipv6_ = candidate->ai_family == AF_INET6;
    } else {
      ::close(socket);
    }
  }
  ::freeaddrinfo(found);
  if (bound < 0) return -1;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length);
  listenSocket_ = bound;
  // The port is read from whichever address family the socket got and converted from network byte
  // order.
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

bool DriverHttpServer::Run() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A Stop issued before Run makes Run return true at once without starting anything.
    if (stopRequested_) return true;
  }
  if (listenSocket_ < 0) return false;

  // The thread pool uses between 2 and 4 threads, whatever the hardware reports.
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  // The idle timeout is the request deadline rounded up to whole seconds, with a minimum of 1. A
  // 1500 ms deadline gives 2 s.
  auto idleSeconds = std::chrono::ceil<std::chrono::seconds>(settings_.requestDeadline).count();
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (ipv6_) flags |= MHD_USE_IPv6;
  // The watch must run before the daemon can report a connection to it, and it is stopped again if
  // the daemon fails to start.
  watch_->Start();
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &HttpCallbacks::Access, this,  //
      MHD_OPTION_EXTERNAL_LOGGER, &HttpCallbacks::Log, this,    // first, so it takes every message
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listenSocket_),
      MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_CONNECTION_LIMIT, AffordableConnections(),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(std::max(1, settings_.connectionsPerAddress)),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max<long long>(1, idleSeconds)),
      MHD_OPTION_NOTIFY_COMPLETED, &HttpCallbacks::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &HttpCallbacks::Connection, this,
      MHD_OPTION_URI_LOG_CALLBACK, &HttpCallbacks::RequestLine, this,
      MHD_OPTION_END);
  if (!daemon) {
    watch_->Stop();
    return false;
  }

  {
    std::unique_lock<std::mutex> guard(lock_);
    // Blocks here until Stop sets the flag.
    changed_.wait(guard, [this] { return stopRequested_; });
  }
  // Take no new connections, let the answers in progress go out, then close.
  // Once quiesced, the listening socket is ours again to close; otherwise the
  // library closes it when it stops.
  bool quiesced = MHD_quiesce_daemon(daemon) != MHD_INVALID_SOCKET;
  auto grace = std::chrono::steady_clock::now() + kStopGrace;
  // Polls every 5 ms until the answers queued so far have completed or the grace period ends.
  while (answering_ > 0 && std::chrono::steady_clock::now() < grace)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  MHD_stop_daemon(daemon);
  watch_->Stop();
  if (quiesced) ::close(listenSocket_);
  listenSocket_ = -1;
  return true;
}

// The flag is set under the lock that Run waits on, so the notification cannot slip in between
// Run's check and its wait.
void DriverHttpServer::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopRequested_ = true;
  }
  changed_.notify_all();
}

void DriverHttpServer::Begin(MHD_Connection* connection, Exchange& exchange) {
  // The last path that matches wins. The update prefix then overrides any exact match.
  for (const Endpoint& endpoint : kEndpoints)
    if (exchange.path == endpoint.path) exchange.endpoint = &endpoint;
  if (!settings_.updateFolder.empty() && exchange.path.rfind(kUpdatePathPrefix, 0) == 0)
    exchange.endpoint = &kUpdateEndpoint;
  if (!exchange.endpoint) {
    Answer(connection, exchange, MHD_HTTP_NOT_FOUND, "nothing is served here\n", kTextContentType, true);
    return;
  }
  // Download and update paths accept GET and HEAD, and every other endpoint accepts only POST.
  const bool download =
      exchange.endpoint->kind == Endpoint::kDownload || exchange.endpoint->kind == Endpoint::kUpdate;
  const bool methodFits = download ? exchange.method == MHD_HTTP_METHOD_GET || exchange.method == MHD_HTTP_METHOD_HEAD
                                   : exchange.method == MHD_HTTP_METHOD_POST;
  if (!methodFits) {
    exchange.note = std::string(exchange.endpoint->request) + (download ? " not a GET" : " not a POST");
    Answer(connection, exchange, MHD_HTTP_METHOD_NOT_ALLOWED,
           download ? "only GET is answered here\n" : "only POST is answered here\n", kTextContentType, true);
    return;
  }
  // A body framed two ways is read differently by different parties on its
  // way here; refuse it rather than guess which framing the client meant.
  HeaderCount headers;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeader, &headers);
  // More than one Content-Length, or a Content-Length together with Transfer-Encoding, is refused.
  if (headers.contentLength > 1 || (headers.contentLength == 1 && headers.transferEncoding > 0)) {
    exchange.note = std::string(exchange.endpoint->request) + " conflicting body lengths";
    Answer(connection, exchange, MHD_HTTP_BAD_REQUEST, "the body's length is given more than once\n",
           kTextContentType, true);
    return;
  }
  // The declared length, if there is one, is checked now. A chunked body has none and is checked
  // chunk by chunk in Receive.
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (exchange.endpoint->kind == Endpoint::kUpload) {
    // An upload is refused in the protocol's own terms, which the client
    // reads; its body goes to disk as it arrives, never into memory whole.
    if (length && std::strtoull(length, nullptr, 10) > MaxUploadBody()) {
      std::string message = "the archive is larger than " + std::to_string(service_.MaxUploadBytes()) + " bytes";
      exchange.note = std::string(exchange.endpoint->request) + " ErrorCode=" +
                      std::to_string(kArchiveTooLarge) + " " + message;
      Answer(connection, exchange, MHD_HTTP_OK, ErrorAnswer(kArchiveTooLarge, message), kXmlContentType, true);
      return;
    }
    // A null result means the body is not multipart/form-data. That case is also answered in the
    // protocol's XML.
    exchange.upload = MultipartUpload::Start(connection, service_);
    if (!exchange.upload) {
      std::string message = "the body is not multipart/form-data";
      exchange.note = std::string(exchange.endpoint->request) + " ErrorCode=" + std::to_string(kBadRequest) + " " +
                      message;
      Answer(connection, exchange, MHD_HTTP_OK, ErrorAnswer(kBadRequest, message), kXmlContentType, true);
    }
    return;
  }
  // Form bodies over the configured size are refused with 413 and the connection is closed.
  if (length && std::strtoull(length, nullptr, 10) > settings_.maxBodyBytes) {
    exchange.note = std::string(exchange.endpoint->request) + " body over " +
                    std::to_string(settings_.maxBodyBytes) + " bytes";
    Answer(connection, exchange, MHD_HTTP_CONTENT_TOO_LARGE, "the body is too large\n", kTextContentType, true);
  }
}

bool DriverHttpServer::Receive(MHD_Connection* connection, Exchange& exchange, const char* data, size_t* size) {
  // Setting *size to 0 tells the library the whole chunk was consumed, even when it is thrown
  // away.
  size_t received = *size;
  *size = 0;
  if (exchange.answered) return true;  // an early answer is out: the rest is not read
  if (exchange.upload) {
    exchange.received += received;
    if (exchange.received > MaxUploadBody()) {
      // A chunked body has no declared length: it is cut off here.
      exchange.upload.reset();
      exchange.overflowed = true;
      std::string message = "the archive is larger than " + std::to_string(service_.MaxUploadBytes()) + " bytes";
      exchange.note = std::string(exchange.endpoint->request) + " ErrorCode=" +
                      std::to_string(kArchiveTooLarge) + " " + message;
      // The answer's success decides whether the library keeps the connection, since false becomes
      // MHD_NO.
      return Answer(connection, exchange, MHD_HTTP_OK, ErrorAnswer(kArchiveTooLarge, message), kXmlContentType,
                    true);
    }
    exchange.upload->Feed(data, received);
    return true;
  }
  // The check counts the incoming chunk, so the body never grows past maxBodyBytes. With a
  // 1000-byte limit, 900 bytes held and a 200-byte chunk, the body is dropped.
  if (exchange.body.size() + received > settings_.maxBodyBytes) {
    // The limit holds for chunked bodies too, whose length is known only as
    // they arrive: nothing more is kept, and the connection ends.
    exchange.overflowed = true;
    // Swapping in a fresh string drops what was buffered.
    exchange.body = std::string();
    exchange.note = std::string(exchange.endpoint->request) + " body over " +
                    std::to_string(settings_.maxBodyBytes) + " bytes";
    return Answer(connection, exchange, MHD_HTTP_CONTENT_TOO_LARGE, "the body is too large\n", kTextContentType,
                  true);
  }
  exchange.body.append(data, received);
  return true;
}

void DriverHttpServer::Finish(MHD_Connection* connection, Exchange& exchange) {
  // Tells the watch the request is whole and now being answered.
  watch_->Answering(connection);
  if (exchange.endpoint->kind == Endpoint::kDownload) {
    Download(connection, exchange);
    return;
  }
  if (exchange.endpoint->kind == Endpoint::kUpdate) {
    ServeUpdateFile(connection, exchange);
    return;
  }
  ServiceAnswer answer;
  if (exchange.upload) {
    // The reader is released as soon as it has produced the upload.
    DriverUpload upload = exchange.upload->Finish();
    exchange.upload.reset();
    answer = service_.UploadDriver(upload);
  } else {
    // The form handlers are called through the member pointer in the endpoint table.
    answer = (service_.*exchange.endpoint->handle)(DecodeFormBody(exchange.body));
  }
  // The raw body is freed before the answer is built.
  exchange.body = std::string();
  exchange.note = std::string(exchange.endpoint->request) + " " + answer.note;
  // Form answers keep the connection open for the client's next request.
  Answer(connection, exchange, MHD_HTTP_OK, answer.body, kXmlContentType, false);
}

void DriverHttpServer::Download(MHD_Connection* connection, Exchange& exchange) {
  unsigned given = 0;
  // The id is passed on only when exactly one DriverId is given. Otherwise an empty id goes to
  // FindArchive.
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CountArgument, &given);
  const char* id = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "DriverId");
  ArchiveLookup lookup = service_.FindArchive(given == 1 && id ? id : "");
  exchange.note = lookup.note;
  if (lookup.result == ArchiveLookup::kMalformedId) {
    // When the id was malformed because it was repeated, the service's note is replaced with one
    // saying so.
    if (given > 1) exchange.note = std::string(exchange.endpoint->request) + " DriverId given more than once";
    Answer(connection, exchange, MHD_HTTP_BAD_REQUEST, "DriverId must be one driver id, a positive number\n",
           kTextContentType, false);
    return;
  }
  // Both an unknown id and a known id whose archive the server lacks are answered 404, with
  // different texts.
  if (lookup.result != ArchiveLookup::kFound) {
    Answer(connection, exchange, MHD_HTTP_NOT_FOUND,
           lookup.result == ArchiveLookup::kUnknownId ? "no driver has this id\n"
                                                      : "the server does not hold this driver's archive\n",
           kTextContentType, false);
    return;
  }
  // The answer is sent from the open file: an archive replaced meanwhile
  // (a repository edit) does not change what this download gets.
  int fd = ::open(lookup.path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info{};
  // Anything other than an open regular file is answered as a missing archive.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    exchange.note += " archive unreadable";
    Answer(connection, exchange, MHD_HTTP_NOT_FOUND, "the server does not hold this driver's archive\n",
           kTextContentType, false);
    return;
  }
  // The response takes over the descriptor and reads the file as it sends it. The descriptor is
  // closed here only because no response was made.
  MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(info.st_size), fd);
  if (!response) {
    ::close(fd);
    return;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kArchiveContentType);
  std::string disposition = "attachment; filename=\"driver-" + std::string(id) + ".cab\"";
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_DISPOSITION, disposition.c_str());
  exchange.note += " bytes=" + std::to_string(info.st_size);
  // Downloads keep the connection open.
  Queue(connection, exchange, MHD_HTTP_OK, response, false);
}

void DriverHttpServer::ServeUpdateFile(MHD_Connection* connection, Exchange& exchange) {
  // The prefix is stripped, leaving the path below the update folder.
  const std::string relative = exchange.path.substr(std::strlen(kUpdatePathPrefix));
  auto path = UpdateFilePath(settings_.updateFolder, relative);
  // O_NOFOLLOW refuses a symbolic link as the final name.
  int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
  struct stat info{};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    exchange.note = "update file not found";
    Answer(connection, exchange, MHD_HTTP_NOT_FOUND, "the update folder has no such file\n", kTextContentType, false);
    return;
  }
  // Only ".xml" files of at most 4 MiB are read whole and rewritten. A larger one is sent
  // unchanged as a plain file below.
  const bool document = relative.size() > 4 && ::strcasecmp(relative.c_str() + relative.size() - 4, ".xml") == 0;
  if (document && static_cast<uint64_t>(info.st_size) <= kMaxUpdateDocumentBytes) {
    std::string text(static_cast<size_t>(info.st_size), '\0');
    ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(text.size())) {
      exchange.note = "update document unreadable";
      Answer(connection, exchange, MHD_HTTP_NOT_FOUND, "the update folder has no such file\n", kTextContentType,
             false);
      return;
    }
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    std::string base = "http://" + (PlainHost(host) ? std::string(host)
                                                   : settings_.host + ":" + std::to_string(settings_.port)) +
                       kUpdatePathPrefix;
    // The search resumes after the inserted base, so text inside the base is never scanned for the
    // placeholder again.
    for (size_t at = text.find(kUpdateBasePlaceholder); at != std::string::npos;
         at = text.find(kUpdateBasePlaceholder, at + base.size()))
      text.replace(at, std::strlen(kUpdateBasePlaceholder), base);
    exchange.note = "update document bytes=" + std::to_string(text.size());
    Answer(connection, exchange, MHD_HTTP_OK, text, kXmlContentType, false);
    return;
  }
  MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(info.st_size), fd);
  if (!response) {
    ::close(fd);
    return;
  }
  // The content type follows the file's extension. An ".xml" file too large to rewrite therefore
  // goes out as application/octet-stream.
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, UpdateContentType(relative));
  exchange.note = "update file bytes=" + std::to_string(info.st_size);
  Queue(connection, exchange, MHD_HTTP_OK, response, false);
}

// The body limit is the largest archive plus 1 MiB for the form fields and part headers around it.
uint64_t DriverHttpServer::MaxUploadBody() const { return service_.MaxUploadBytes() + kUploadFormBytes; }

bool DriverHttpServer::Answer(MHD_Connection* connection, Exchange& exchange, unsigned status,
                              const std::string& body, const char* contentType, bool close) {
  // MUST_COPY makes the library keep its own copy, so the caller's string may go away right after
  // this call.
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return false;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  // A 405 names the methods the route accepts. An unrouted request gets "POST".
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW,
                            exchange.endpoint && (exchange.endpoint->kind == Endpoint::kDownload ||
                                                  exchange.endpoint->kind == Endpoint::kUpdate)
                                ? "GET, HEAD"
                                : "POST");
  return Queue(connection, exchange, status, response, close);
}

bool DriverHttpServer::Queue(MHD_Connection* connection, Exchange& exchange, unsigned status,
                             MHD_Response* response, bool close) {
  // A Connection: close header makes the library end the connection after this answer.
  if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  bool queued = MHD_queue_response(connection, status, response) == MHD_YES;
  // The response is released here once queuing has been tried, whether or not it succeeded.
  MHD_destroy_response(response);
  // The in-flight count rises only for a queued answer. Completed lowers it again for every
  // exchange marked answered.
  if (queued) {
    watch_->Answering(connection);
    exchange.answered = true;
    exchange.status = status;
    ++answering_;
  }
  return queued;
}

// Null when the request ended before Access ever ran.
void DriverHttpServer::Completed(Exchange* exchange, bool delivered) {
  if (!exchange) return;
  if (exchange->answered) --answering_;
  std::string line = exchange->address + " " + exchange->method + " " + exchange->path + " ";
  line += exchange->answered ? std::to_string(exchange->status) : "-";
  if (!exchange->note.empty()) line += " " + exchange->note;
  // A body cut at its limit whose early answer failed to queue is logged as closed.
  if (exchange->overflowed && !exchange->answered) {
    line += ": closed";
  } else if (!exchange->answered) {
    // A POST that was routed but never answered is logged as an incomplete body. Every other
    // unanswered request is logged as closed before it was whole.
    line += exchange->endpoint && exchange->method == MHD_HTTP_METHOD_POST
                ? " " + std::string(exchange->endpoint->request) + " body incomplete: nothing processed"
                : " closed before the request was whole";
  } else if (!delivered) {
    line += " (the answer was not delivered)";
  }
  log_.Write(line);
}

}  // namespace driver_server
