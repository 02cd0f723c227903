// The control in a real WebKitGTK view: lunet-host on a private X server, the
// sample machine registered with vantro-regsvr, pages driven by script and
// read back through the host's message handler. Screenshots of the suite's
// pages stay in <build>/tests/artifacts/control_pages/.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kernel/kernel_fixture.h"
#include "tests/support/page_script.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;
using testing_support::ShellQuoted;

// Build-time locations: installed programs, the source tree's test pages, and the folder that
// keeps screenshots after the run.
const fs::path kProgram = VANTRO_PROGRAM_DIR;
const fs::path kPages = fs::path(VANTRO_SOURCE_DIR) / "tests/control/pages";
const fs::path kArtifacts = fs::path(VANTRO_ARTIFACT_DIR) / "control_pages";

// A missing file gives an empty list, because the stream fails and getline reads nothing.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The reference driver server on a free loopback port, for one test.
class DriverServer {
 public:
  // The sample repository is copied into the test's folder, so HoldArchives can add archives
  // without touching the source tree.
  explicit DriverServer(const fs::path& folder) {
    auto log = folder / "server.log";
    repository_ = folder / "repository";
    fs::copy(fs::path(VANTRO_SOURCE_DIR) / "samples/repository", repository_, fs::copy_options::recursive);
    // Port 0 lets the system pick a free port. The server runs in the background, and "echo $!"
    // prints its process id, which is the only output captured.
    auto started = RunCommand(ShellQuoted(kProgram / "vantro-driver-server") +
                              " --listen 127.0.0.1:0 --database :memory: --repository " + ShellQuoted(repository_) +
                              " 2>" + ShellQuoted(log) + " >/dev/null & echo $!");
    // If the output holds no number, atoi gives 0, and the destructor then sends no kill.
    pid_ = std::atoi(started.output.c_str());
    std::smatch match;
    // Polls the server's log every 50 ms, at most 100 times (about 5 s), for the line that reports
    // the chosen address. url_ stays empty if that line never appears.
    for (int i = 0; i < 100 && url_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string text = testing_support::ReadFile(log);
      if (std::regex_search(text, match, std::regex("listening on (http://127\\.0\\.0\\.1:[0-9]+)"))) url_ = match[1];
    }
  }
  ~DriverServer() {
    // Stops the background server when the test's scope ends, including after a failed assertion.
    if (pid_ > 0) RunCommand("kill " + std::to_string(pid_));
  }
  const std::string& url() const { return url_; }
  const fs::path& repository() const { return repository_; }

 private:
  int pid_ = -1;
  std::string url_;
  fs::path repository_;
};

class ControlPages : public ::testing::Test {
 protected:
  // Each test gets a fresh copy of the sample machine and a registered control library;
  // registration must succeed before any page loads.
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    kernel_testing::CopySampleMachine(root_);
    auto registered = RunCommand(ShellQuoted(kProgram / "vantro-regsvr") + " " + ShellQuoted(kProgram / "liblunet.so"));
    ASSERT_EQ(registered.status, 0) << registered.output;
    fs::create_directories(kArtifacts);
  }

  // The server address the kernel uses (nothing listens on port 1).
  void UseServer(const std::string& url) {
    // The ini file uses CR LF line ends. The url value is the whole server address, including
    // scheme and port.
    root_.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=" + url + "\r\n");
  }

  // The test pages' folder as a trusted origin, beside the registration.
  void TrustTestPages() {
    // Opening in append mode keeps the registration written in SetUp. The origin ends in a slash,
    // so it names the pages' folder.
    std::ofstream(root_.path() / "registry.reg", std::ios::app)
        << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient\\Lunet]\r\n\"TrustedOrigins\"=\"file://"
        << kPages.string() << "/\"\r\n";
  }

  struct Run {
    int status;
    std::vector<std::string> messages;
    std::string output;
  };

  // lunet-host on `page` with an automation script; its messages in order.
  Run Host(const std::string& page, const std::string& script = "", int timeoutMs = 60000) {
    // Any messages file from an earlier run is removed first, so only this run's messages are read
    // back.
    auto messages = root_.path() / "messages.txt";
    fs::remove(messages);
    // No session bus on the private display: the toolkit keeps its settings in memory.
    std::string env = "GSETTINGS_BACKEND=memory VANTRO_AUTOMATION_MESSAGES=" + ShellQuoted(messages) +
                      " VANTRO_AUTOMATION_SCREENSHOTS=" + ShellQuoted(kArtifacts) +
                      " VANTRO_AUTOMATION_TIMEOUT_MS=" + std::to_string(timeoutMs);
    if (!script.empty()) {
      auto file = root_.path() / "automation.js";
      std::ofstream(file) << script;
      // The script path is passed only when a script is given; otherwise the page runs by itself.
      env += " VANTRO_AUTOMATION_SCRIPT=" + ShellQuoted(file);
    }
    // stderr is merged into the output, so failure messages show the host's diagnostics.
    auto result = RunCommand(env + " " + ShellQuoted(kProgram / "lunet-host") + " " + ShellQuoted(page) + " 2>&1");
    return {result.status, Lines(messages), result.output};
  }

  testing_support::VirtualDisplay display_;
  testing_support::TempMachineRoot root_;
};

TEST_F(ControlPages, ScriptCreatesTheControlBothWaysAndCallsEveryMethod) {
  UseServer("http://127.0.0.1:1");
  TrustTestPages();
  auto run = Host((kPages / "api.html").string());
  ASSERT_EQ(run.status, 0) << run.output;
  int passed = 0;
  for (const auto& line : run.messages) {
    // rfind(x, 0) only matches at position 0, so these checks test whether each line starts with
    // "fail" or "ok ".
    EXPECT_EQ(line.rfind("fail", 0), std::string::npos) << line;
    passed += line.rfind("ok ", 0) == 0;
  }
  EXPECT_GE(passed, 30);
  ASSERT_FALSE(run.messages.empty());
  // The page posts "done" last, so a missing "done" means the run stopped early.
  EXPECT_EQ(run.messages.back(), "done");
}

TEST_F(ControlPages, PagesOfOtherOriginsGetNoControl) {
  UseServer("http://127.0.0.1:1");
  // The same page, from a folder nobody trusted.
  auto copy = root_.path() / "elsewhere";
  // The copied page is byte for byte the same but lives outside the trusted folder, so only its
  // origin differs.
  fs::copy(kPages, copy, fs::copy_options::recursive);
  auto run = Host((copy / "api.html").string());
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.messages.size(), 1u);
  // Without trust, neither way of creating the control works, and the page reports both as
  // undefined.
  EXPECT_EQ(run.messages[0], "no control: ActiveXObject undefined, element undefined");
  EXPECT_NE(run.output.find("lunet: no control for file://"), std::string::npos) << run.output;
}

TEST_F(ControlPages, KernelNeedsTheRegistrationToFindItsProgramFolder) {
  UseServer("http://127.0.0.1:1");
  TrustTestPages();
  // The query string tells the page to report only whether the kernel started.
  auto page = (kPages / "api.html").string() + "?mode=init-only";
  auto page_uri = "file://" + page;
  auto run = Host(page_uri);
  ASSERT_EQ(run.messages, std::vector<std::string>{"init 1"}) << run.output;
  // /u unregisters the library and /s keeps it quiet. Without the registration, the next run's
  // kernel must report that it failed to start.
  auto unregistered =
      RunCommand(ShellQuoted(kProgram / "vantro-regsvr") + " /u /s " + ShellQuoted(kProgram / "liblunet.so"));
  ASSERT_EQ(unregistered.status, 0) << unregistered.output;
  // The web process's own folder has no device library.
  run = Host(page_uri);
  EXPECT_EQ(run.messages, std::vector<std::string>{"init 0"}) << run.output;
}

TEST_F(ControlPages, ReloadDuringAnAsynchronousRequestEndsItCleanly) {
  // A loopback server that takes the connection and never answers.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  // After binding to port 0, getsockname reads back the port the system assigned.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  UseServer("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  TrustTestPages();
  auto start = std::chrono::steady_clock::now();
  auto run = Host("file://" + (kPages / "api.html").string() + "?mode=reload");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.status, 0) << run.output;
  // The first message comes from the page that started the request and the second from the
  // reloaded page; exactly these two must arrive.
  EXPECT_EQ(run.messages, (std::vector<std::string>{"started 1 0", "reloaded init 1"})) << run.output;
  // The hanging request was cancelled by the reload, not waited out.
  EXPECT_LT(took, std::chrono::seconds(30));
  close(listener);
}

}  // namespace

namespace {

// Drives the start page as a person would and asks the host for a
// screenshot of each state.
const std::string kSuiteScript = testing_support::PageScript(R"JS(
  (async () => {
    if (!window.vantroPage || !vantroPage.state.ready) { post('not ready'); post('quit:1'); return; }
    post('devices ' + vantroPage.state.byKey.size);
    await settle(150);
    await shot('suite-start');
    vantroPage.checkUpdates();
    await finished(true);
    post('newer ' + vantroPage.state.newest.size);
    const badges = document.querySelectorAll('#device-list .badge.new').length;
    post('badges ' + badges);
    const nvidia = [...vantroPage.state.byKey.values()].find((d) => /GeForce/.test(d.desc));
    vantroPage.selectDevice(nvidia.key);
    document.querySelector('#device-list .row.selected').scrollIntoView({ block: 'center' });
    await settle(150);
    await shot('suite-after-check');
    vantroPage.showView('updates');
    await settle(150);
    await shot('suite-updates');
    const drv = document.getElementById('drv');
    let progressShot = null;
    drv.attachEvent('HttpReqSendFile', (id, status, percent) => {
      if (id === 5 && percent >= 20 && !progressShot) progressShot = shot('suite-downloading');
    });
    vantroPage.installSelected();
    await finished(true);
    post('download progress ' + (progressShot ? 'seen' : 'none'));
    if (progressShot) await progressShot;
    await settle(150);
    await shot('suite-installed');
    vantroPage.showView('backup');
    const chosen = [...vantroPage.state.byKey.values()].filter((d) => /GeForce|RTL8139/.test(d.desc)).map((d) => d.key);
    document.querySelectorAll('#backup-list .row').forEach((row) => {
      row.querySelector('input').checked = chosen.includes(row.dataset.key);
    });
    await settle(150);
    await shot('suite-backup');
    // The folder chooser opens over the page and picks the automation's folder.
    const backedUp = finished(true);
    vantroPage.backupSelected();
    await backedUp;
    await settle(150);
    await shot('suite-backed-up');
    vantroPage.showView('upload');
    await settle(150);
    await shot('suite-upload');
    post('upload rows ' + document.querySelectorAll('#upload-list .row').length);
    const uploaded = finished(true);
    vantroPage.uploadSelected();
    await uploaded;
    await settle(150);
    await shot('suite-uploaded');
    vantroPage.showView('computer');
    await settle(150);
    await shot('suite-computer');
    post('quit:0');
  })();
)JS");

// Archives for the packages the sample machine has newer drivers in, large
// enough that a download shows its progress.
void HoldArchives(const fs::path& repository) {
  // 24 << 20 is 24 MiB of generator bytes, one copy written into each of four package folders.
  std::string bytes(24 << 20, '\0');
  uint32_t state = 12345;
  for (auto& byte : bytes) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  // These package names are the ones the sample machine has newer drivers for.
  for (auto name : {"nvidia-geforce-fx-182.50", "realtek-ac97-6.305", "intel-chipset-9.1.1.1025",
                    "sonix-pc-camera-5.8.36"})
    std::ofstream(repository / "packages" / name / "driver.zip", std::ios::binary) << bytes;
}

TEST_F(ControlPages, SuitePagesShowDevicesUpgradesAndDownloads) {
  // Each test starts its own driver server in the test's root folder, and the server is stopped
  // when the test ends.
  DriverServer server(root_.path());
  ASSERT_FALSE(server.url().empty());
  HoldArchives(server.repository());
  UseServer(server.url());
  // The installer that request 7 starts answers its message boxes by itself.
  setenv("VANTRO_AUTOMATION_ANSWERS", "ok,ok,ok,ok,ok,ok,ok,ok,no", 1);
  // The backup's folder chooser picks this folder.
  auto backups = root_.path() / "backups";
  fs::create_directories(backups);
  setenv("VANTRO_AUTOMATION_FOLDER", backups.c_str(), 1);
  // The suite script needs more time than the default, so it gets 120 s.
  auto run = Host((kProgram / "web" / "index.html").string(), kSuiteScript, 120000);
  // The variables are removed right after the host exits, so later tests in the process do not
  // inherit them.
  unsetenv("VANTRO_AUTOMATION_ANSWERS");
  unsetenv("VANTRO_AUTOMATION_FOLDER");
  std::string all;
  for (const auto& line : run.messages) all += line + "\n";
  ASSERT_EQ(run.status, 0) << run.output << all;
  // The number after "finished" is the request id: 3 is the update check, 5 the install, 6 the
  // backup and 4 the upload.
  EXPECT_NE(all.find("finished 3 ok 发现 7 个设备有新驱动。"), std::string::npos) << all;
  EXPECT_NE(all.find("newer 7"), std::string::npos) << all;
  EXPECT_NE(all.find("badges 7"), std::string::npos) << all;
  EXPECT_NE(all.find("finished 5 ok"), std::string::npos) << all;
  int archives = 0;
  for (const auto& entry : fs::directory_iterator(backups)) archives += entry.path().extension() == ".zip";
  // The expected backup result depends on whether the kernel library with the folder chooser was
  // built.
  if (fs::exists(kProgram / "libvantro_shell.so")) {
    // The kernel's folder chooser picked the folder: both drivers are in it.
    EXPECT_NE(all.find("finished 6 ok 驱动已备份到 " + backups.string()), std::string::npos) << all;
    EXPECT_EQ(archives, 2);
  } else {
    // A kernel without a folder chooser answers as if the person cancelled.
    EXPECT_NE(all.find("finished null ok 已取消备份"), std::string::npos) << all;
    EXPECT_EQ(archives, 0);
  }
  EXPECT_NE(all.find("upload rows 1"), std::string::npos) << all;
  EXPECT_NE(all.find("finished 4 ok"), std::string::npos) << all;
  // Fails if any message other than the first starts with "error ".
  EXPECT_EQ(all.find("\nerror "), std::string::npos) << all;
  // Every state the script photographed must have left a screenshot in the artifact folder.
  for (auto name : {"suite-start", "suite-after-check", "suite-updates", "suite-installed", "suite-backup",
                    "suite-backed-up", "suite-upload", "suite-uploaded", "suite-computer"})
    EXPECT_TRUE(fs::exists(kArtifacts / (std::string(name) + ".png"))) << name;
  // The progress screenshot is taken only once request 5 reports at least 20 percent, so it exists
  // only if progress events arrived during the download.
  EXPECT_NE(all.find("download progress seen"), std::string::npos) << all;
  EXPECT_TRUE(fs::exists(kArtifacts / "suite-downloading.png"));
}

}  // namespace
