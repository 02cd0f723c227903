// Upload and download throughput of the HTTP agent beside the curl
// command-line tool doing the same transfers against the same loopback
// server, and the peak resident memory of an upload for two file sizes.
//
//   http_transfer_bench [--mib N] [--memory-mib A,B] [--runs R] [--curl PATH] [--without-reports]
//
// Each transfer runs R times in alternation (agent, curl) and the best time of
// each counts; beside it, the least CPU time (user + system, both ends of the
// transfer) of each, which a machine busy with other work disturbs less. The memory figure is the peak resident set of a separate process
// that does nothing but one upload.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http/http_download.h"
#include "http/http_upload_file.h"
#include "tests/http/loopback_server.h"
#include "tests/http/report_pipe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using http_testing::LoopbackServer;
using http_testing::RecordedRequest;
using http_testing::Reply;

constexpr uint64_t kMiB = 1024 * 1024;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool MakeFile(const std::filesystem::path& path, uint64_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string block(kMiB, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (uint64_t done = 0; done < bytes; done += block.size())
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return ::close(fd), false;
  return ::close(fd) == 0;
}

// Runs a program; its exit status, wall time and peak resident set (KiB).
struct RunResult {
  int status = -1;
  double seconds = 0;
  double cpuSeconds = 0;  // user + system time of the program
  long peakKiB = 0;
};

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// User + system time of this process so far (every thread: the agent, the
// report reader and the loopback server).
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

RunResult Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  RunResult result;
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return result;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  result.peakKiB = usage.ru_maxrss;
  result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  return result;
}

// Whether the agent writes its progress reports (one per 4096-byte chunk) into
// a pipe that a thread drains, as the kernel does. --without-reports shows
// what the transfer alone costs.
bool withReports = true;

uint32_t AgentUpload(const std::string& url, const std::string& file) {
  http_testing::ReportPipe pipe({}, /*keepMessages=*/false);
  CHttpUploadFile upload;
  upload.HTTPAddFileName(Wide(file));
  upload.HTTPAddParam(u"UserId", u"0");
  if (withReports) upload.HTTPSetCallBack(pipe.writeFd(), 1);
  uint32_t result = upload.HTTPCreateRequest(5, u"POST", kHttpResponseText, Wide(url), 0);
  pipe.Finish();
  return result;
}

uint32_t AgentDownload(const std::string& url, const std::string& file) {
  http_testing::ReportPipe pipe({}, /*keepMessages=*/false);
  CHttpDownload download;
  download.HTTPAddFileName(Wide(file));
  download.HTTPSetCallBack(pipe.writeFd(), 1);
  uint32_t result = download.HTTPCreateRequest(4, u"GET", 1, Wide(url), 0);
  pipe.Finish();
  return result;
}

// Wall time of `f`; `cpu` gets the process's CPU time spent meanwhile.
template <typename F>
double Timed(F&& f, bool& ok, double& cpu) {
  double cpuStart = ProcessCpuSeconds();
  auto start = Clock::now();
  ok = f();
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  cpu = ProcessCpuSeconds() - cpuStart;
  return wall;
}

// A tool run's wall time, with its CPU time plus this process's (the
// loopback server's side of the transfer) in `cpu`.
RunResult RunTimed(const std::vector<std::string>& args, double& cpu) {
  double cpuStart = ProcessCpuSeconds();
  RunResult result = Run(args);
  cpu = result.cpuSeconds + ProcessCpuSeconds() - cpuStart;
  return result;
}

double MiBps(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / double(kMiB) / seconds : 0; }

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = 1024;
  std::vector<uint64_t> memoryMiB = {64, 1024};
  int runs = 3;
  std::string curl = "curl";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--upload-only" && i + 2 < argc) {  // child mode for the memory figure
      setenv("http_proxy", "", 1);
      return AgentUpload(argv[i + 1], argv[i + 2]) == kHttpOk ? 0 : 1;
    }
    if (a == "--without-reports") withReports = false;
    else if (a == "--mib" && i + 1 < argc) mib = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (a == "--curl" && i + 1 < argc) curl = argv[++i];
    else if (a == "--memory-mib" && i + 1 < argc) {
      memoryMiB.clear();
      for (std::string list = argv[++i]; !list.empty();) {
        size_t comma = list.find(',');
        memoryMiB.push_back(std::strtoull(list.substr(0, comma).c_str(), nullptr, 10));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
      }
    } else {
      std::fprintf(stderr, "usage: %s [--mib N] [--memory-mib A,B] [--runs R] [--curl PATH] [--without-reports]\n", argv[0]);
      return 2;
    }
  }
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);

  const uint64_t bytes = mib * kMiB;
  LoopbackServer server(
      [bytes](const RecordedRequest& r) {
        if (r.method == "GET") {
          Reply reply;
          reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " + std::to_string(bytes) +
                        "\r\nConnection: close\r\n\r\n";
          reply.generatedBodyBytes = bytes;
          return reply;
        }
        return Reply::Http(200, "ok", "text/plain");
      },
      /*keepBodies=*/false);

  char pattern[] = "/tmp/http-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  std::filesystem::path dir = pattern;
  std::string source = (dir / "source.zip").string();
  std::string target = (dir / "target.zip").string();
  if (!MakeFile(source, bytes)) return 1;
  std::string uploadUrl = server.Url("/api/upload.api.php");
  std::string downloadUrl = server.Url("/files/target.zip");

  // Best wall time and least CPU time (both ends of the transfer, so that a
  // machine busy with other work still shows what each side costs).
  double agentUp = 1e9, curlUp = 1e9, agentDown = 1e9, curlDown = 1e9;
  double agentUpCpu = 1e9, curlUpCpu = 1e9, agentDownCpu = 1e9, curlDownCpu = 1e9;
  bool allOk = true;
  for (int r = 0; r < runs; ++r) {
    bool ok;
    double cpu;
    agentUp = std::min(agentUp, Timed([&] { return AgentUpload(uploadUrl, source) == kHttpOk; }, ok, cpu));
    agentUpCpu = std::min(agentUpCpu, cpu);
    allOk &= ok;
    RunResult c = RunTimed({curl, "-s", "-o", "/dev/null", "--fail", "-F", "UserId=0", "-F",
                            "source.zip=@" + source + ";type=application/x-zip-compressed", uploadUrl},
                           cpu);
    allOk &= c.status == 0;
    curlUp = std::min(curlUp, c.seconds);
    curlUpCpu = std::min(curlUpCpu, cpu);

    agentDown = std::min(agentDown, Timed([&] { return AgentDownload(downloadUrl, target) == kHttpOk; }, ok, cpu));
    agentDownCpu = std::min(agentDownCpu, cpu);
    allOk &= ok && std::filesystem::file_size(target) == bytes;
    std::filesystem::remove(target);
    c = RunTimed({curl, "-s", "--fail", "-o", target, downloadUrl}, cpu);
    allOk &= c.status == 0;
    curlDown = std::min(curlDown, c.seconds);
    curlDownCpu = std::min(curlDownCpu, cpu);
    std::filesystem::remove(target);
  }

  std::printf("transfer of %llu MiB on loopback, best of %d\n", static_cast<unsigned long long>(mib), runs);
  std::printf("  upload    agent %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f   cpu s agent %.2f curl %.2f ratio %.2f\n",
              MiBps(bytes, agentUp), MiBps(bytes, curlUp), curlUp / agentUp, agentUpCpu, curlUpCpu,
              curlUpCpu / agentUpCpu);
  std::printf("  download  agent %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f   cpu s agent %.2f curl %.2f ratio %.2f\n",
              MiBps(bytes, agentDown), MiBps(bytes, curlDown), curlDown / agentDown, agentDownCpu, curlDownCpu,
              curlDownCpu / agentDownCpu);
  std::filesystem::remove(source);

  std::printf("upload peak resident memory (a process doing one upload)\n");
  for (uint64_t size : memoryMiB) {
    std::string file = (dir / ("memory-" + std::to_string(size) + ".zip")).string();
    if (!MakeFile(file, size * kMiB)) return 1;
    RunResult child = Run({"/proc/self/exe", "--upload-only", uploadUrl, file});
    allOk &= child.status == 0;
    std::printf("  %6llu MiB file: %ld KiB\n", static_cast<unsigned long long>(size), child.peakKiB);
    std::filesystem::remove(file);
  }
  std::filesystem::remove_all(dir);
  if (!allOk) std::printf("SOME TRANSFERS FAILED\n");
  return allOk ? 0 : 1;
}
