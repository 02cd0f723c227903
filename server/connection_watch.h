// Deadlines for reading requests. Every open connection is watched: from its
// first byte, or from the end of its previous answer, it has one deadline to
// deliver a whole request. A connection past its deadline gets a 408 answer
// and is shut down, which the HTTP library sees as the client going away. A
// client that closes its sending side before its request is whole gets a 400
// answer the same way, at once rather than at the deadline; one that closes
// it between requests is simply closed.
// While a request is being answered no deadline runs (the library's idle
// timeout covers a client that stops reading the answer).
//
// The watch keeps its own duplicate of each connection's socket, so shutting
// one down from the watching thread can never hit a descriptor the library
// has closed and the system has handed to a new connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace driver_server {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Cut { kDeadline, kEnded };
  using CutReport = std::function<void(const std::string& address, Cut why)>;
  // `onCut` hears of each connection cut, with its client address.
  ConnectionWatch(std::chrono::milliseconds deadline, CutReport onCut);
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  void Start();
  void Stop();

  // A connection was accepted on `socket`; its deadline starts now.
  void Opened(const void* connection, int socket, std::string address);
  // A request line has arrived: a request is under way.
  void RequestStarted(const void* connection);
  // The request was read whole: no deadline until the answer has gone out.
  void Answering(const void* connection);
  // The answer has gone out: the next request's deadline starts now.
  void Reading(const void* connection);
  void Closed(const void* connection);

 private:
  struct Entry {
    int socket = -1;  // our own duplicate
    std::string address;
    Clock::time_point deadline;
    bool reading = true;
    bool started = false;  // a request line has arrived since the last answer
    bool cut = false;
    std::optional<Clock::time_point> endedSince;  // when the client was first seen done sending
  };
  // Whether the client has long been done sending, given the poll events.
  static bool Ended(Entry& entry, short events, Clock::time_point now);
  void Loop();

  const std::chrono::milliseconds deadline_;
  const CutReport onCut_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::unordered_map<const void*, Entry> entries_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace driver_server
