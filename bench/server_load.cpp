// The driver server under slow clients: starts the server program on a
// loopback port, keeps a crowd of clients trickling requests at it (one byte
// every interval, from several loopback addresses, reconnecting when cut off),
// and meanwhile has a few ordinary clients ask requests 2, 3 and 8 over and
// over. Prints how long the ordinary clients waited for their answers. All
// traffic stays on 127.0.0.0/8; the run ends by itself after its duration.
//
//   server_load --server PROGRAM --repository DIR [--duration S] [--trickling N]
//               [--addresses N] [--interval-ms MS] [--clients N] [-- SERVER-ARGS...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/md5.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kProductCode[] = "71403c9e25186";
constexpr char kSystem[] = "170393861";
constexpr auto kAnswerTimeout = std::chrono::seconds(10);

struct Options {
  std::string server;
  std::string repository;
  int durationSeconds = 30;
  int trickling = 200;
  int addresses = 10;
  int intervalMs = 2000;
  int clients = 4;
  std::vector<std::string> serverArgs;
};

std::string Md5Hex(const std::string& text) { return common::Md5ToUpperHexAscii(common::Md5Of(text)); }

std::string Encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + Encode(value);
  return body;
}

// A device list of a small office computer: 60 PCI devices and the computer.
std::string DeviceList(int computer) {
  std::string xml = "<?xml version='1.0' encoding='utf-8'?><ORLN>";
  for (int i = 0; i < 60; ++i) {
    char hw[96];
    std::snprintf(hw, sizeof hw, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_00000000&REV_01", 0x1000 + i % 16, i);
    std::string escaped = hw;
    for (size_t at = escaped.find('&'); at != std::string::npos; at = escaped.find('&', at + 1))
      escaped.replace(at, 1, "&amp;");
    xml += "<Item><DeviceId>" + Md5Hex(hw) + "</DeviceId><DeviceHwId>" + escaped +
           "</DeviceHwId><Describes>Device</Describes><DeviceClassName>System</DeviceClassName></Item>";
  }
  std::string key = Md5Hex("computer-" + std::to_string(computer));
  return xml + "<Item><DeviceId>" + key + "</DeviceId><DeviceModelId>COMPUTER\\" + key + "</DeviceModelId></Item></ORLN>";
}

int Connect(int port, const std::string& from, bool blocking) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on its own connection; the answer's "ErrorCode", or nothing
// when no whole answer came within the timeout.
std::optional<int> Ask(int port, const char* path, const std::string& body) {
  int fd = Connect(port, "127.0.0.1", true);
  if (fd < 0) return std::nullopt;
  timeval timeout{static_cast<time_t>(kAnswerTimeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string request = std::string("POST ") + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string answer;
  bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  auto deadline = Clock::now() + kAnswerTimeout;
  char buffer[16384];
  while (sent && Clock::now() < deadline) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  size_t code = answer.find("<ErrorCode>");
  if (answer.rfind("HTTP/1.1 200", 0) != 0 || code == std::string::npos) return std::nullopt;
  return std::atoi(answer.c_str() + code + 11);
}

struct Server {
  pid_t pid = -1;
  int port = -1;
  std::thread drain;
  std::atomic<long> cutLines{0};
};

// Starts the program with its log on a pipe; the port comes from its address
// line, and the log is read to the end (counting deadline cuts) so the
// server never blocks on it.
bool StartServer(const Options& options, Server& server) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> args{options.server, "--listen", "127.0.0.1:0", "--repository", options.repository,
                                "--database", ":memory:"};
  args.insert(args.end(), options.serverArgs.begin(), options.serverArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  int spawned = posix_spawn(&server.pid, options.server.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return false;
  }
  std::string text;
  const std::string marker = "listening on http://127.0.0.1:";
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (server.port < 0 && Clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buffer[1024];
    ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (size_t at = text.find(marker); at != std::string::npos && text.find('\n', at) != std::string::npos)
      server.port = std::atoi(text.c_str() + at + marker.size());
  }
  server.drain = std::thread([fd = fds[0], &server] {
    std::string pending;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        if (pending.substr(0, end).find("request not whole") != std::string::npos)
          ++server.cutLines;
        pending.erase(0, end + 1);
      }
    }
    ::close(fd);
  });
  return server.port > 0;
}

void StopServer(Server& server) {
  if (server.pid > 0) {
    ::kill(server.pid, SIGTERM);
    // A server that does not stop within 10 s is killed: the run must end.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(server.pid, nullptr, WNOHANG) == server.pid) {
        server.pid = -1;
        break;
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
    if (server.pid > 0) {
      ::kill(server.pid, SIGKILL);
      ::waitpid(server.pid, nullptr, 0);
    }
  }
  if (server.drain.joinable()) server.drain.join();
}

struct TrickleStats {
  long connects = 0;
  long closedByServer = 0;
  long refused = 0;  // connections the server closed before taking a byte
  int openAtEnd = 0;
};

// The slow crowd: every client sends one byte of an endless header each
// interval (spread over the interval), and reconnects when the server closes it.
TrickleStats Trickle(const Options& options, int port, const std::atomic<bool>& stop) {
  struct Slow {
    std::string from;
    int fd = -1;
    size_t sent = 0;
    Clock::time_point next;
  };
  const std::string head = "POST /api/uploadDevice.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  TrickleStats stats;
  std::vector<Slow> crowd(static_cast<size_t>(options.trickling));
  Clock::time_point start = Clock::now();
  for (size_t i = 0; i < crowd.size(); ++i) {
    crowd[i].from = "127.0.0." + std::to_string(2 + static_cast<int>(i) % options.addresses);
    crowd[i].next = start + milliseconds(options.intervalMs * static_cast<long>(i) / options.trickling);
  }
  while (!stop) {
    Clock::time_point now = Clock::now();
    Clock::time_point wake = now + milliseconds(50);
    std::vector<pollfd> watched;
    for (Slow& slow : crowd) {
      if (slow.fd < 0) {
        slow.fd = Connect(port, slow.from, false);
        slow.sent = 0;
        ++stats.connects;
      }
      if (slow.fd >= 0 && slow.next <= now) {
        char byte = slow.sent < head.size() ? head[slow.sent] : 'a';
        if (::send(slow.fd, &byte, 1, MSG_NOSIGNAL) == 1) {
          ++slow.sent;
        } else if (errno != EAGAIN && errno != ENOTCONN) {
          stats.refused += slow.sent == 0;
          ::close(slow.fd);
          slow.fd = -1;
        }
        slow.next += milliseconds(options.intervalMs);
      }
      wake = std::min(wake, slow.next);
      if (slow.fd >= 0) watched.push_back(pollfd{slow.fd, POLLIN | POLLRDHUP, 0});
    }
    ::poll(watched.data(), watched.size(), 0);
    for (const pollfd& fd : watched) {
      if (!(fd.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) continue;
      for (Slow& slow : crowd) {
        if (slow.fd != fd.fd) continue;
        char buffer[512];
        if (::recv(slow.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;  // the 408: the close follows
        ++stats.closedByServer;
        stats.refused += slow.sent == 0;
        ::close(slow.fd);
        slow.fd = -1;
      }
    }
    std::this_thread::sleep_until(std::min(wake, Clock::now() + milliseconds(50)));
  }
  for (Slow& slow : crowd) {
    if (slow.fd < 0) continue;
    ++stats.openAtEnd;
    ::close(slow.fd);
  }
  return stats;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      options.serverArgs.assign(argv + i + 1, argv + argc);
      break;
    }
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (arg == "--server") options.server = value;
    else if (arg == "--repository") options.repository = value;
    else if (arg == "--duration") options.durationSeconds = std::clamp(std::atoi(value.c_str()), 1, 600);
    else if (arg == "--trickling") options.trickling = std::clamp(std::atoi(value.c_str()), 0, 5000);
    else if (arg == "--addresses") options.addresses = std::clamp(std::atoi(value.c_str()), 1, 250);
    else if (arg == "--interval-ms") options.intervalMs = std::clamp(std::atoi(value.c_str()), 1, 60000);
    else if (arg == "--clients") options.clients = std::clamp(std::atoi(value.c_str()), 1, 64);
    else return false;
  }
  return !options.server.empty() && !options.repository.empty();
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: server_load --server PROGRAM --repository DIR [--duration S] [--trickling N]\n"
                 "                   [--addresses N] [--interval-ms MS] [--clients N] [-- SERVER-ARGS...]\n");
    return 2;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;  // the crowd needs a descriptor each
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  Server server;
  if (!StartServer(options, server)) {
    std::fprintf(stderr, "server_load: the server did not start\n");
    StopServer(server);
    return 1;
  }
  std::printf("server %s on 127.0.0.1:%d; %d trickling clients from %d addresses, one byte each %d ms; "
              "%d ordinary clients; %d s\n",
              options.server.c_str(), server.port, options.trickling, options.addresses, options.intervalMs,
              options.clients, options.durationSeconds);
  std::fflush(stdout);

  std::atomic<bool> stop{false};
  TrickleStats trickle;
  std::thread crowd([&] { trickle = Trickle(options, server.port, stop); });
  // Let the crowd connect and start trickling before measuring.
  std::this_thread::sleep_for(milliseconds(std::min(options.intervalMs, 2000)));

  std::mutex lock;
  std::vector<double> times;  // ms per answered request
  long unanswered = 0;
  long refusedByService = 0;
  auto end = Clock::now() + std::chrono::seconds(options.durationSeconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < options.clients; ++c) {
    clients.emplace_back([&, c] {
      const std::string pcid = "LOAD-PC-" + std::to_string(c);
      const std::string upload = Form({{"ComputerId", pcid},
                                       {"ComputerName", "LOAD"},
                                       {"SystemVersion", kSystem},
                                       {"UserId", "0"},
                                       {"VerifyCode", Md5Hex(pcid + "LOAD" + "0" + kProductCode)},
                                       {"DeviceData", DeviceList(c)}});
      const std::string list = Form({{"ComputerId", pcid},
                                     {"UserId", "0"},
                                     {"OSVersion", kSystem},
                                     {"VerifyCode", Md5Hex(pcid + "0" + kSystem + kProductCode)}});
      const std::string key = Md5Hex("computer-" + std::to_string(c));
      const std::string query = Form({{"DeviceId", key}, {"OSVersion", kSystem}, {"VerifyCode", Md5Hex(key + kProductCode)}});
      const std::pair<const char*, const std::string*> requests[] = {
          {"/api/uploadDevice.php", &upload}, {"/api/getDeviceList.php", &list}, {"/api/getDeviceDriver.php", &query}};
      for (size_t n = 0; Clock::now() < end; ++n) {
        auto [path, body] = requests[n % 3];
        auto started = Clock::now();
        std::optional<int> code = Ask(server.port, path, *body);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::lock_guard<std::mutex> guard(lock);
        if (!code) ++unanswered;
        else if (*code != 0) ++refusedByService;
        else times.push_back(ms);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  stop = true;
  crowd.join();
  StopServer(server);

  std::printf("ordinary requests: %zu answered, %ld unanswered within %lld s, %ld refused by the service\n",
              times.size(), unanswered, static_cast<long long>(kAnswerTimeout.count()), refusedByService);
  std::printf("answer time ms: median %.1f  p99 %.1f  max %.1f\n", Percentile(times, 0.5), Percentile(times, 0.99),
              times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()));
  std::printf("trickling clients: %ld connections, %ld closed by the server (%ld before taking a byte, "
              "%ld logged as past the request deadline), %d still open at the end\n",
              trickle.connects, trickle.closedByServer, trickle.refused, server.cutLines.load(), trickle.openAtEnd);
  return unanswered == 0 && !times.empty() ? 0 : 1;
}
