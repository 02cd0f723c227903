// The server's log: one line per event on standard error (or a sink a test
// provides), each written whole under a lock so lines of concurrent requests
// never interleave. Control characters from the network become '?'.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace driver_server {

class RequestLog {
 public:
  using Sink = std::function<void(const std::string& line)>;
  // Lines go to standard error when no sink is given.
  explicit RequestLog(Sink sink = nullptr);
  // Writes "YYYY-MM-DD HH:MM:SS <text>" as one line.
  void Write(std::string_view text);

 private:
  Sink sink_;
  std::mutex lock_;
};

}  // namespace driver_server
