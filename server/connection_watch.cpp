#include "server/connection_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace driver_server {

namespace {

constexpr char kTimeoutAnswer[] =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 42\r\n\r\n"
    "the request did not arrive whole in time\r\n";
static_assert(sizeof "the request did not arrive whole in time\r\n" - 1 == 42);

// How often deadlines are looked at when none is due sooner.
constexpr std::chrono::milliseconds kLongestSleep{250};

}  // namespace

ConnectionWatch::ConnectionWatch(std::chrono::milliseconds deadline,
                                 std::function<void(const std::string& address)> onCut)
    : deadline_(deadline), onCut_(std::move(onCut)) {}

ConnectionWatch::~ConnectionWatch() {
  Stop();
  for (auto& [connection, entry] : entries_) ::close(entry.socket);
}

void ConnectionWatch::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void ConnectionWatch::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ConnectionWatch::Opened(const void* connection, int socket, std::string address) {
  int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  std::lock_guard<std::mutex> guard(lock_);
  if (copy < 0) return;  // out of descriptors: the library's idle timeout still applies
  Entry& entry = entries_[connection];
  if (entry.socket >= 0) ::close(entry.socket);
  entry = Entry{copy, std::move(address), Clock::now() + deadline_, true, false};
}

void ConnectionWatch::Answering(const void* connection) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(connection);
  if (it != entries_.end()) it->second.reading = false;
}

void ConnectionWatch::Reading(const void* connection) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(connection);
  if (it == entries_.end()) return;
  it->second.reading = true;
  it->second.deadline = Clock::now() + deadline_;
}

void ConnectionWatch::Closed(const void* connection) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(connection);
  if (it == entries_.end()) return;
  ::close(it->second.socket);
  entries_.erase(it);
}

void ConnectionWatch::Loop() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    Clock::time_point now = Clock::now();
    Clock::time_point next = now + kLongestSleep;
    std::vector<std::string> cut;
    for (auto& [connection, entry] : entries_) {
      if (!entry.reading || entry.cut) continue;
      if (entry.deadline > now) {
        next = std::min(next, entry.deadline);
        continue;
      }
      // Nothing else writes while a request is still being read; the answer
      // is small enough for any socket buffer, and a full one just drops it.
      (void)::send(entry.socket, kTimeoutAnswer, sizeof kTimeoutAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(entry.socket, SHUT_RDWR);
      entry.cut = true;
      cut.push_back(entry.address);
    }
    if (!cut.empty()) {
      guard.unlock();
      for (const std::string& address : cut) onCut_(address);
      guard.lock();
      continue;
    }
    wake_.wait_until(guard, next);
  }
}

}  // namespace driver_server
