// vantro-driver-server: the driver server the kernel talks to, for people
// running the suite and for end-to-end tests.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "server/driver_http_server.h"
#include "server/server_options.h"

using namespace driver_server;

namespace {

// Every open connection holds descriptors: take all the system allows this
// process, so the connection limit, not the descriptor table, is what binds.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vantro-driver-server: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!line) {
    std::fprintf(stderr, "vantro-driver-server: %s\n(--help lists the options)\n", error.c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  const ServerSettings& settings = line->settings;

  // Termination signals are taken by one waiting thread, never by a handler
  // interrupting a request: every thread started from here inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // Run ended by itself: wake the waiting thread
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  if (settings.database != ":memory:") {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(settings.database).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  }

  RaiseDescriptorLimit();
  RequestLog log;
  try {
    DriverHttpServer server(settings, log);
    int port = server.Bind();
    if (port < 0)
      return Fail("cannot listen on " + settings.host + ":" + std::to_string(settings.port));
    log.Write("listening on http://" + settings.host + ":" + std::to_string(port) + " (repository " +
              std::filesystem::absolute(settings.repository).string() + ", database " + settings.database + ")");

    std::atomic<bool> ended{false};
    std::thread waiter([&] {
      int signal = 0;
      sigwait(&signals, &signal);
      if (ended) return;
      log.Write(signal == SIGINT ? "SIGINT: stopping" : "SIGTERM: stopping");
      server.Stop();
    });
    bool served = server.Run();
    ended = true;
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    if (!served) return Fail("the server stopped listening unexpectedly");
    log.Write("stopped");
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
