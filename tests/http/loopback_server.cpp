#include "tests/http/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace http_testing {

namespace {

// Both the size of each connection's receive buffer and the most one recv asks for.
constexpr size_t kReceiveBytes = 256 * 1024;

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; partial sends are
    // continued in the loop, and a zero send counts as failure.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Skips the request line, then walks the header lines up to the blank line ending the head. Names
// are matched without regard to case, and the first match is returned trimmed. A missing header
// gives an empty string, the same as an empty value.
std::string RecordedRequest::Header(std::string_view name) const {
  std::string wanted = Lower(name);
  size_t start = head.find("\r\n");
  while (start != std::string::npos && start + 2 < head.size()) {
    start += 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos) break;
    std::string_view line(head.data() + start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && Lower(line.substr(0, colon)) == wanted)
      return std::string(Trim(line.substr(colon + 1)));
    start = end;
  }
  return {};
}

Reply Reply::Http(int status, std::string_view body, std::string_view contentType) {
  Reply reply;
  // Only 200 gets the reason phrase OK; every other status gets a generic word. Connection: close
  // lets a client read to the end of the stream.
  reply.bytes = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") +
                "\r\nContent-Type: " + std::string(contentType) +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  reply.bytes += body;
  return reply;
}

Reply Reply::StalledHalfway() {
  Reply reply;
  // Announces 100000 body bytes but sends 50000, then pauses at the end of the bytes, so the
  // client waits for data that never comes until the pause or the server ends.
  reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(50000, 'x');
  reply.pauseAt = reply.bytes.size();
  reply.pause = std::chrono::seconds(30);
  return reply;
}

Reply Reply::Chunked(uint64_t bytes) {
  Reply reply;
  // Holds only the head; Serve appends the generated body in chunked framing.
  reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  reply.generatedBodyBytes = bytes;
  reply.chunked = true;
  return reply;
}

LoopbackServer::LoopbackServer(Handler handler, bool keepBodies)
    : handler_(std::move(handler)), keepBodies_(keepBodies) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads the chosen port back into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind/listen failed");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  // stopping_ is set first so every loop exits. shutdown wakes recv calls blocked in Serve, and
  // notify_all wakes PauseFor and WaitForRequests. The acceptor is joined before the connections,
  // so no thread is added while they are joined.
  stopping_ = true;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  acceptor_.join();
  for (auto& c : connections_) c.thread.join();
  ::close(listenFd_);
}

std::string LoopbackServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::u16string LoopbackServer::WideUrl(std::string_view path) const {
  std::string narrow = Url(path);
  // Widening each char is exact here because the URL is ASCII.
  return std::u16string(narrow.begin(), narrow.end());
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

bool LoopbackServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(lock_);
  // Returns false if fewer than count requests were recorded when the timeout ran out.
  return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

bool LoopbackServer::PauseFor(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> guard(lock_);
  // Returns false when shutdown cuts the pause short, so Serve stops sending.
  return !changed_.wait_for(guard, d, [&] { return stopping_.load(); });
}

void LoopbackServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms poll timeout bounds how long the loop takes to notice stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> guard(lock_);
    // Checked under lock_: the destructor shuts down open fds under the same lock, so a connection
    // accepted after that is closed here rather than left running.
    if (stopping_) {
      ::close(fd);
      break;
    }
    // Threads that have finished serving are joined and dropped here, so the list does not grow
    // with every connection.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (*it->done) {
        it->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    openConnections_.push_back(fd);
    // Shared with the thread, which sets it when Serve returns, so the reap above can join without
    // blocking.
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, done] {
                              Serve(fd);
                              *done = true;
                            }),
                            done});
  }
}

void LoopbackServer::Serve(int fd) {
  RecordedRequest request;
  std::unique_ptr<char[]> buffer(new char[kReceiveBytes]);
  std::string pending;
  bool complete = false;

  // Head first, then the body the Content-Length announces.
  size_t headEnd = std::string::npos;
  while (!stopping_ && headEnd == std::string::npos) {
    ssize_t n = ::recv(fd, buffer.get(), kReceiveBytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer.get(), static_cast<size_t>(n));
    headEnd = pending.find("\r\n\r\n");
  }
  if (headEnd != std::string::npos) {
    // The head keeps its closing blank line, which Header relies on to stop its walk.
    request.head = pending.substr(0, headEnd + 4);
    size_t space = request.head.find(' ');
    size_t second = request.head.find(' ', space + 1);
    if (space != std::string::npos && second != std::string::npos) {
      request.method = request.head.substr(0, space);
      request.target = request.head.substr(space + 1, second - space - 1);
    }
    // A missing or unparsable Content-Length reads as 0, so such a request counts as complete with
    // whatever body came along.
    uint64_t expected = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
    if (Lower(request.Header("Expect")) == "100-continue") {
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      SendAll(fd, kContinue, sizeof kContinue - 1);
    }
    // Body bytes that arrived in the same reads as the head.
    std::string_view early(pending.data() + headEnd + 4, pending.size() - headEnd - 4);
    request.bodyBytes = early.size();
    if (keepBodies_) request.body.assign(early);
    while (!stopping_ && request.bodyBytes < expected) {
      // Never asks for more than the announced body, so nothing past it is read.
      size_t want = static_cast<size_t>(std::min<uint64_t>(kReceiveBytes, expected - request.bodyBytes));
      ssize_t n = ::recv(fd, buffer.get(), want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      request.bodyBytes += static_cast<uint64_t>(n);
      if (keepBodies_) request.body.append(buffer.get(), static_cast<size_t>(n));
    }
    complete = request.bodyBytes >= expected;
  }

  // Incomplete requests are neither recorded nor answered.
  if (complete && !stopping_) {
    // The handler runs outside lock_; the request is recorded before any reply bytes are sent, so
    // waiters see it even while the reply is paused.
    Reply reply = handler_(request);
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(std::move(request));
    }
    changed_.notify_all();
    // Clamped so a pause point past the end means the pause comes after all of bytes.
    size_t pauseAt = std::min(reply.pauseAt, reply.bytes.size());
    bool ok = SendAll(fd, reply.bytes.data(), pauseAt);
    if (ok && reply.pause.count() > 0) ok = PauseFor(reply.pause);
    if (ok) ok = SendAll(fd, reply.bytes.data() + pauseAt, reply.bytes.size() - pauseAt);
    if (ok && reply.generatedBodyBytes > 0) {
      // A repeating pattern, sent from one prepared block.
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = GeneratedByte(i);
      uint64_t sent = 0;
      while (ok && sent < reply.generatedBodyBytes) {
        // offset stays below 26 and n at most the block size minus 26, so offset plus n fits the
        // block. The first pass sends 1048550 bytes from offset 0; the next starts at 1048550 % 26
        // = 22 and ends by byte 1048572.
        size_t offset = static_cast<size_t>(sent % 26);  // block is a whole number of patterns from here
        size_t n = static_cast<size_t>(std::min<uint64_t>(block.size() - 26, reply.generatedBodyBytes - sent));
        if (reply.chunked) {
          char size[32];
          // The chunk size line is hex; a full pass of 1048550 bytes is written as fffe6.
          int length = std::snprintf(size, sizeof size, "%zx\r\n", n);
          ok = SendAll(fd, size, static_cast<size_t>(length));
        }
        ok = ok && SendAll(fd, block.data() + offset, n);
        if (reply.chunked) ok = ok && SendAll(fd, "\r\n", 2);
        sent += n;
      }
      // The zero-length chunk ends the chunked body.
      if (ok && reply.chunked) SendAll(fd, "0\r\n\r\n", 5);
    }
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  pollfd p{fd, POLLIN, 0};
  while (!stopping_ && ::poll(&p, 1, 1000) > 0) {
    if (::recv(fd, buffer.get(), kReceiveBytes, 0) <= 0) break;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // The fd is removed before close so the destructor never shuts down a number the system has
  // handed out again.
  openConnections_.erase(std::remove(openConnections_.begin(), openConnections_.end(), fd), openConnections_.end());
  ::close(fd);
}

}  // namespace http_testing
