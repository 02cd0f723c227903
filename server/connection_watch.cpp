#include "server/connection_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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
constexpr char kEndedAnswer[] =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 39\r\n\r\n"
    "the request ended before it was whole\r\n";
static_assert(sizeof "the request ended before it was whole\r\n" - 1 == 39);

// A client that has closed its sending side while every byte it sent has
// been read, and still no whole request has arrived, will never send one.
// The state must hold this long, so a request whose last bytes are being
// handed to the service right now is never taken for one.
constexpr std::chrono::milliseconds kEndedFor{100};

// How often deadlines are looked at when none is due sooner.
constexpr std::chrono::milliseconds kLongestSleep{250};

}  // namespace

ConnectionWatch::ConnectionWatch(std::chrono::milliseconds deadline, CutReport onCut)
    : deadline_(deadline), onCut_(std::move(onCut)) {}

bool ConnectionWatch::Ended(Entry& entry, short events, Clock::time_point now) {
  int unread = 0;
  bool ended = (events & (POLLRDHUP | POLLHUP)) && ::ioctl(entry.socket, FIONREAD, &unread) == 0 && unread == 0;
  if (!ended) {
    entry.endedSince.reset();
    return false;
  }
  if (!entry.endedSince) entry.endedSince = now;
  return now - *entry.endedSince >= kEndedFor;
}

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
  entry = Entry{};
  entry.socket = copy;
  entry.address = std::move(address);
  entry.deadline = Clock::now() + deadline_;
}

void ConnectionWatch::RequestStarted(const void* connection) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(connection);
  if (it != entries_.end()) it->second.started = true;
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
  it->second.started = false;
  it->second.endedSince.reset();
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
  std::vector<Entry*> watched;
  std::vector<pollfd> sockets;
  while (!stopping_) {
    watched.clear();
    sockets.clear();
    for (auto& [connection, entry] : entries_) {
      if (!entry.reading || entry.cut) continue;
      watched.push_back(&entry);
      sockets.push_back(pollfd{entry.socket, POLLRDHUP, 0});
    }
    // Only looks: the library reads the sockets.
    if (!sockets.empty()) ::poll(sockets.data(), sockets.size(), 0);

    Clock::time_point now = Clock::now();
    Clock::time_point next = now + kLongestSleep;
    std::vector<std::pair<std::string, Cut>> cut;
    for (size_t i = 0; i < watched.size(); ++i) {
      Entry& entry = *watched[i];
      Cut why;
      if (Ended(entry, sockets[i].revents, now)) {
        if (!entry.started) {
          // Done between requests (or before the first): nothing to answer.
          ::shutdown(entry.socket, SHUT_RDWR);
          entry.cut = true;
          continue;
        }
        why = Cut::kEnded;
      } else if (entry.deadline <= now) {
        why = Cut::kDeadline;
      } else {
        next = std::min(next, entry.deadline);
        if (entry.endedSince) next = std::min(next, *entry.endedSince + kEndedFor);
        continue;
      }
      // Nothing else writes while a request is still being read; the answer
      // is small enough for any socket buffer, and a full one just drops it.
      const std::string_view answer = why == Cut::kEnded ? std::string_view(kEndedAnswer, sizeof kEndedAnswer - 1)
                                                         : std::string_view(kTimeoutAnswer, sizeof kTimeoutAnswer - 1);
      (void)::send(entry.socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(entry.socket, SHUT_RDWR);
      entry.cut = true;
      cut.emplace_back(entry.address, why);
    }
    if (!cut.empty()) {
      guard.unlock();
      for (const auto& [address, why] : cut) onCut_(address, why);
      guard.lock();
      continue;
    }
    wake_.wait_until(guard, next);
  }
}

}  // namespace driver_server
