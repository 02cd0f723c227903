// Programs run by tests: a child process whose output is read through a
// pipe, and the reference driver server started on a free loopback port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A child process with its standard output and error read through one pipe.
// The environment is the test process's own. Killed when the object goes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until `done` holds for it, the output ends or `timeout` passes.
  template <typename Done>
  const std::string& ReadUntil(Done done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(output_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(left)) break;
    }
    return output_;
  }
  // Waits for the end (output read to its end first); the exit status, -1 on a timeout or signal.
  int Wait(std::chrono::milliseconds timeout);
  void Terminate();
  const std::string& output() const { return output_; }

 private:
  // One read of at most what arrives within `timeout`; false at the end of the output or on a timeout.
  bool ReadSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

// A program run to its end: its exit status (-1 on a timeout or signal) and
// everything it wrote to standard output and error.
struct ProgramOutcome {
  int status;
  std::string output;
};
ProgramOutcome RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The server's "listening on http://127.0.0.1:PORT" address, once a whole line of it is there.
std::string ListenAddress(const std::string& text);

// The reference driver server of this build on a free loopback port, serving
// `repository` from an in-memory database, with `extraArguments` after the
// others (an update folder, for one). Null (with `problem` set) when the
// build has no server or it did not start.
std::unique_ptr<Child> StartReferenceServer(const std::filesystem::path& repository, std::string& address,
                                            std::string& problem,
                                            const std::vector<std::string>& extraArguments = {});

}  // namespace testing_support
