/*
 * Runs a program as a child whose standard output and error share one pipe, and collects that
 * output for tests. The constructor spawns the child, ReadUntil and ReadSome append to the
 * collected output, Wait drains the pipe to its end before reaping, and the destructor kills any
 * child that was not reaped. StartReferenceServer builds on these to launch the driver server on
 * port 0 and takes its address from the output.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <thread>

extern char** environ;

namespace testing_support {

using namespace std::chrono_literals;

Child::Child(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 copies made in the child lose O_CLOEXEC, so only the child's fds 1 and 2 hold the
  // write end; argv[0] serves as both the program path and its first argument.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read report the end of output once the child and its
  // copies have exited.
  close(out[1]);
  fd_ = out[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

bool Child::ReadSome(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

int Child::Wait(std::chrono::milliseconds timeout) {
  // Drains the output first, so a child blocked on a full pipe can finish; the predicate never
  // holds, so this stops only at the end of the output or after `timeout`. The waitpid deadline
  // then starts afresh, so the whole call can take up to twice `timeout`.
  ReadUntil([](const std::string&) { return false; }, timeout);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
  // A reaped child is forgotten so the destructor neither kills nor waits for it again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::Terminate() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

std::string ListenAddress(const std::string& text) {
  const std::string prefix = "listening on http://127.0.0.1:";
  size_t at = text.find(prefix);
  if (at == std::string::npos) return {};
  size_t end = at + prefix.size();
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == at + prefix.size() || end == text.size()) return {};
  return text.substr(at + 13, end - at - 13);
}

std::unique_ptr<Child> StartReferenceServer(const std::filesystem::path& repository, std::string& address,
                                            std::string& problem,
                                            const std::vector<std::string>& extraArguments) {
  std::filesystem::path program = std::filesystem::path(VANTRO_PROGRAM_DIR) / "vantro-driver-server";
  if (!std::filesystem::exists(program)) {
    problem = "no reference driver server in this build";
    return nullptr;
  }
  std::vector<std::string> argv{program.string(), "--listen",   "127.0.0.1:0", "--repository",
                                repository.string(), "--database", ":memory:"};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  auto server = std::make_unique<Child>(argv);
  const std::string& out = server->ReadUntil([](const std::string& text) { return !ListenAddress(text).empty(); }, 10s);
  address = ListenAddress(out);
  // Returning null here drops `server`, whose destructor kills the child.
  if (address.empty()) {
    problem = "the reference driver server did not start: " + out;
    return nullptr;
  }
  return server;
}

ProgramOutcome RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  Child child(argv);
  int status = child.Wait(timeout);
  return {status, child.output()};
}

}  // namespace testing_support
