// vantro-driver-server as a program: its command line, its address line on
// standard error, and a clean end on SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "server/driver_http_server.h"
#include "tests/server/server_fixture.h"

// `environ` is the POSIX environment list, passed to posix_spawn so the server sees the test
// process's own variables.
extern char** environ;

namespace {

using namespace server_testing;
using Clock = std::chrono::steady_clock;

// VANTRO_PROGRAM_DIR is set by the build, and the server binary is expected there under this name.
const std::string kProgram = std::string(VANTRO_PROGRAM_DIR) + "/vantro-driver-server";

// The program as a child with its standard error on a pipe.
class Child {
 public:
  // Standard error and standard output both go to one pipe. The dup2 copies lose O_CLOEXEC, so
  // only the child's fds 1 and 2 keep the write end. If pipe2 or the spawn fails, pid_ stays -1,
  // which each test asserts against.
  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed just above, so read returns 0 once the child has ended,
    // which lets WaitFor stop early.
    output_ = fds[0];
  }
  // A child not yet reaped by Wait is killed with SIGKILL and reaped, so a failed assertion never
  // leaves a server running.
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  // Reads output until `wanted` appears or the time runs out; whether it did.
  bool WaitFor(const std::string& wanted, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto deadline = Clock::now() + limit;
    // Text already read counts, so a second WaitFor for earlier output returns at once. poll waits
    // at most 100 ms per round, so the deadline is checked often; a read of 0 means every writer
    // has closed the pipe.
    while (text_.find(wanted) == std::string::npos && Clock::now() < deadline) {
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) break;
      text_.append(buffer, static_cast<size_t>(n));
    }
    return text_.find(wanted) != std::string::npos;
  }
  // The exit status, or -1 when the child has not ended within the limit.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    // Polls waitpid with WNOHANG every 20 ms. A death by signal is reported as 128 plus the signal
    // number, so SIGKILL gives 137.
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  pid_t pid() const { return pid_; }
  const std::string& text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool reaped_ = false;
  std::string text_;
};

TEST(ServerProgramTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--help"}, 0, "--listen HOST:PORT"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--listen"}, 2, "needs a value"},
      {{"--listen", "127.0.0.1"}, 2, "HOST:PORT"},
      {{"--listen", "127.0.0.1:70000"}, 2, "HOST:PORT"},
      {{"--repository", "/nonexistent/repository", "--database", ":memory:", "--listen", "127.0.0.1:0"}, 1,
       "repository folder /nonexistent/repository not found"},
  };
  // Each case waits for the exit first and reads afterwards, because the usage or error text stays
  // in the pipe after the child ends.
  for (Case& c : cases) {
    Child child(c.args);
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.Wait(), c.status) << c.args[0];
    EXPECT_TRUE(child.WaitFor(c.says)) << child.text();
  }
}

TEST(ServerProgramTest, ServesAndStopsCleanlyOnEachSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    TempFolder folder;
    // Port 0 lets the system pick a free port. The database goes into a fresh folder each round,
    // so the check on server.db below shows that this run created it, state subfolder included.
    Child child({"--listen", "127.0.0.1:0", "--repository", SampleRepository().string(), "--database",
                 (folder.path() / "state" / "server.db").string()});
    const std::string address = "listening on http://127.0.0.1:";
    // Waiting for the text after the address makes sure the port digits are complete. atoi stops
    // at the first non-digit, so ":43817 (repository" gives 43817.
    ASSERT_TRUE(child.WaitFor(" (repository")) << child.text();
    int port = std::atoi(child.text().c_str() + child.text().find(address) + address.size());
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    driver_server::FormFields form = UploadForm("PC-0", XpDesktop().document);
    auto result = client.Post(driver_server::kUploadPath, httplib::Params(form.begin(), form.end()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // The server logs each request, and waiting for that line makes sure it was handled before the
    // signal is sent.
    EXPECT_TRUE(child.WaitFor("POST /api/uploadDevice.php 200 request=2 ErrorCode=0")) << child.text();

    ::kill(child.pid(), signal);
    // Both SIGTERM and SIGINT must end the server with status 0, not 128 plus the signal, and the
    // server still prints "stopped".
    EXPECT_EQ(child.Wait(), 0) << child.text();
    EXPECT_TRUE(child.WaitFor("stopped")) << child.text();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "state" / "server.db"));
  }
}

}  // namespace
