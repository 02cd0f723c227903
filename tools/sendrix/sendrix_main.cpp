// sendrix: the upload program the kernel starts with "-f" and the path of an
// upload list ("upload.ini", one section per device key). It backs up each
// listed device's driver and uploads it to the driver server, printing one
// line per device:
//   KEY CODE DESCRIPTION
// (code 0 uploaded; otherwise the backup's or the transfer's code). Exits 0
// when every listed device was uploaded, 1 when any was not, 2 for a bad
// command line or an unreadable list, 3 when the kernel can't start.
// SIGINT and SIGTERM cancel the upload under way and skip the rest.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "kernel/fenwy.h"
#include "kernel/request_codes.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoKernel = 3;

constexpr char kUsage[] =
    "usage: sendrix -fUPLOADLIST\n"
    "Backs up and uploads the driver of every device listed in UPLOADLIST (a\n"
    "profile file with one section per device key, as the driver kernel writes\n"
    "it) to the driver server of the kernel's configuration.\n";

// The command line as one text, the arguments joined by blanks.
std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = JoinArguments(argc, argv);
  if (line == "--help" || line == "-h") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // "-f" is followed by the path; a blank between them is allowed for people.
  size_t flag = line.find("-f");
  if (flag == std::string::npos) {
    std::fprintf(stderr, "sendrix: the upload list is missing\n%s", kUsage);
    return kExitUsage;
  }
  std::string listText = line.substr(flag + 2);
  listText.erase(0, listText.find_first_not_of(' ') == std::string::npos ? listText.size()
                                                                         : listText.find_first_not_of(' '));
  auto list = platform::CallerPath(platform::Utf8ToUtf16(listText));
  std::error_code ec;
  if (!list || !std::filesystem::is_regular_file(*list, ec)) {
    std::fprintf(stderr, "sendrix: can't read the upload list %s\n", listText.c_str());
    return kExitUsage;
  }
  auto keys = platform::GetProfileSectionNames(*list);

  // Cancellation comes through a thread of its own: EndSendrix takes a lock.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  CFenwy fenwy;
  if (!fenwy.Init(1)) {
    std::fprintf(stderr, "sendrix: the device list can't be taken on this machine\n");
    return kExitNoKernel;
  }
  auto folder = platform::CreateUniqueTemporaryFolder("sendrix");
  if (!folder) {
    std::fprintf(stderr, "sendrix: no temporary folder for the archives\n");
    fenwy.Uninit();
    return kExitNoKernel;
  }

  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // Woken by a stop signal, or by the SIGTERM main sends itself at the end.
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (!done) {
      std::fprintf(stderr, "sendrix: cancelled\n");
      fenwy.EndSendrix();
    }
  });

  int failed = 0;
  std::u16string folderText = platform::PathToUtf16(*folder);
  for (const auto& key : keys) {
    _DRV_DEVICE* device = fenwy.GetDrvObject(key.c_str());
    uint32_t result = device ? fenwy.Sendrix(device, key.c_str(), folderText.c_str()) : velmor::kRequestBadParameter;
    std::string desc = device ? platform::Utf16ToUtf8(device->DeviceDesc) : "(no such device)";
    std::printf("%s %u %s\n", platform::Utf16ToUtf8(key).c_str(), result, desc.c_str());
    std::fflush(stdout);
    if (result != 0) ++failed;
    if (result == velmor::kRequestStoppedByCancel) break;
  }

  done = true;
  kill(getpid(), SIGTERM);  // blocked everywhere: only wakes the watcher
  watcher.join();
  std::filesystem::remove_all(*folder, ec);
  fenwy.Uninit();
  return failed ? kExitSomeFailed : kExitOk;
}
