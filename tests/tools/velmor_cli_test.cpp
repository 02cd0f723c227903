// velmor run as a program against the reference driver server, on a copy of
// the sample machine: the main job's steps and the front end's errors.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Folder of the built programs, fixed at build time; each helper below puts a program from it in
// front of its arguments.
const fs::path kProgramDir = VANTRO_PROGRAM_DIR;
using testing_support::Child;

// The device key of the first device element marked upgrade="1".
std::string FirstUpgradableDevice(const std::string& document) {
  // The search runs backwards from the first upgrade="1" mark to the nearest deviceid=" before it,
  // and both must sit in one element: a '>' between them means the key belongs to an earlier
  // element, so the result is empty. For <device deviceid="K…" upgrade="1"> the 32 characters
  // after the 10-character prefix are returned.
  size_t mark = document.find("upgrade=\"1\"");
  if (mark == std::string::npos) return {};
  size_t key = document.rfind("deviceid=\"", mark);
  if (key == std::string::npos || document.find('>', key) < mark) return {};
  return document.substr(key + 10, 32);
}

using Outcome = testing_support::ProgramOutcome;

// Runs velmor with a 60-second limit and returns its exit status and captured output, which the
// tests compare directly.
Outcome Velmor(std::vector<std::string> args) {
  args.insert(args.begin(), (kProgramDir / "velmor").string());
  return testing_support::RunProgram(args, 60s);
}

// Each test gets a fresh machine root filled from the sample machine; only tests that call
// StartServer have a server to stop.
class VelmorCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop", root_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // Starts the reference server on a free loopback port and points the machine at it.
  void StartServer() {
    std::string address, problem;
    server_ = testing_support::StartReferenceServer(fs::path(VANTRO_SOURCE_DIR) / "samples/repository", address, problem);
    // A problem text that begins with "no reference" (rfind at position 0 is a prefix test) marks
    // the test skipped rather than failed.
    if (!server_ && problem.rfind("no reference", 0) == 0) GTEST_SKIP() << problem;
    ASSERT_TRUE(server_) << problem;
    root_.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=" + address + "\r\n");
  }
  void TearDown() override {
    if (server_) {
      server_->Terminate();
      EXPECT_EQ(server_->Wait(10s), 0) << server_->output();  // stops cleanly on SIGTERM
    }
  }

  testing_support::TempMachineRoot root_;
  std::unique_ptr<Child> server_;
};

TEST_F(VelmorCliTest, UploadFetchAndShowNewerDrivers) {
  StartServer();
  // GTEST_SKIP inside StartServer only returns from that helper, so the test has to stop here
  // itself.
  if (IsSkipped()) return;
  Outcome upload = Velmor({"request", "2", "--async"});
  EXPECT_EQ(upload.status, 0) << upload.output;
  // With --async the run prints a result line for the request before its exit line; the exact
  // comparison also rules out any other output.
  EXPECT_EQ(upload.output, "result 2 0 0 \nexit 0\n");
  Outcome list = Velmor({"request", "3", "--async"});
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_EQ(list.output, "result 3 0 0 \nexit 0\n");
  EXPECT_TRUE(fs::exists(root_.path() / "Documents/vantroclient/DeviceDetail.xml"));

  // Devices the server has newer drivers for are marked in the device
  // detail document, and their upgrades list the newer versions.
  Outcome devices = Velmor({"devices"});
  ASSERT_EQ(devices.status, 0) << devices.output;
  std::string key = FirstUpgradableDevice(devices.output);
  // Checking for 32 characters also catches the empty string FirstUpgradableDevice returns when no
  // device is marked.
  ASSERT_EQ(key.size(), 32u) << devices.output;
  Outcome upgrades = Velmor({"upgrades", key});
  EXPECT_EQ(upgrades.status, 0) << upgrades.output;
  EXPECT_NE(upgrades.output.find("<version>"), std::string::npos) << upgrades.output;

  Outcome newer = Velmor({"newer"});
  EXPECT_EQ(newer.status, 0);
  EXPECT_NE(newer.output.find("device(s) with newer drivers"), std::string::npos) << newer.output;

  // One device, synchronously: no notification, only the final code.
  Outcome one = Velmor({"request", "8", "--param", "<r><param><DeviceId>" + key + "</DeviceId></param></r>"});
  EXPECT_EQ(one.status, 0) << one.output;
  EXPECT_EQ(one.output, "exit 0\n");
}

// The newest version is the latest date, not the greatest text: months and
// days are written without leading zeros.
TEST_F(VelmorCliTest, NewerPicksTheLatestDateNotTheGreatestText) {
  // No server is started here: the device list comes from the sample machine and the versions from
  // the device detail document written below.
  Outcome devices = Velmor({"devices"});
  ASSERT_EQ(devices.status, 0) << devices.output;
  // Every device of the machine gets three versions from the server.
  const std::string attribute = "deviceid=\"";
  std::string items;
  // One item for each deviceid=" attribute. As text, "2099-9-30" sorts above "2099-8-25", which
  // sorts above "2099-10-1", but by date 10-1 is the latest, so a text comparison would pick 9.30
  // and fail this test.
  for (size_t at = devices.output.find(attribute); at != std::string::npos; at = devices.output.find(attribute, at + 1))
    items += "<Item><DeviceId>" + devices.output.substr(at + attribute.size(), 32) + "</DeviceId><VersionList>"
             "<Item><Id>1</Id><Name>8.25</Name><Date>2099-8-25</Date><Size>1</Size></Item>"
             "<Item><Id>2</Id><Name>10.1</Name><Date>2099-10-1</Date><Size>1</Size></Item>"
             "<Item><Id>3</Id><Name>9.30</Name><Date>2099-9-30</Date><Size>1</Size></Item>"
             "</VersionList></Item>";
  // An empty string means the listing had no deviceid attribute, leaving nothing to compare.
  ASSERT_FALSE(items.empty()) << devices.output;
  root_.WriteFile("Documents/vantroclient/DeviceDetail.xml",
                  "<ORLN><ErrorCode>0</ErrorCode><DeviceList>" + items + "</DeviceList></ORLN>");

  Outcome newer = Velmor({"newer"});
  EXPECT_EQ(newer.status, 0) << newer.output;
  EXPECT_NE(newer.output.find("newest 10.1 (2099-10-1)"), std::string::npos) << newer.output;
  EXPECT_EQ(newer.output.find("8.25"), std::string::npos) << newer.output;
  EXPECT_EQ(newer.output.find("9.30"), std::string::npos) << newer.output;

  // The download items name the same newest version, by its id.
  Outcome ids = Velmor({"newer", "--ids"});
  EXPECT_EQ(ids.status, 0) << ids.output;
  std::string firstKey = devices.output.substr(devices.output.find(attribute) + attribute.size(), 32);
  // A download item is the device key, a space and the version's Id; Id 2 is the 10.1 entry
  // written above.
  EXPECT_NE(ids.output.find(firstKey + " 2\n"), std::string::npos) << ids.output;
  EXPECT_EQ(ids.output.find(" 1\n"), std::string::npos) << ids.output;
}

TEST_F(VelmorCliTest, FailuresGiveAClearMessageAndNonZeroExit) {
  // A failure case: the arguments, the exit status expected and a piece of text the output must
  // contain.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{}, 2, "a command is missing"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"upgrades"}, 2, "KEY is missing"},
      {{"request"}, 2, "request ID is missing"},
      {{"request", "three"}, 2, "must be a number"},
      {{"request", "3", "--param"}, 2, "unexpected argument"},
      {{"request", "3", "--param-file", "/nonexistent/p.xml"}, 2, "can't read"},
      {{"request", "3", "--async", "--timeout", "0"}, 2, "positive number of seconds"},
      {{"request", "3", "--async", "--timeout", "-5"}, 2, "positive number of seconds"},
      {{"request", "3", "--async", "--timeout", "1.5"}, 2, "positive number of seconds"},
      // Past what the clock can wait: refused, not a deadline in the past.
      {{"request", "3", "--async", "--timeout", "9300000000"}, 2, "more than this program can wait"},
      {{"request", "3", "--async", "--timeout", "99999999999999999999"}, 2, "more than this program can wait"},
      {{"request", "9"}, 1, "exit 206"},
      {{"request", "5", "--item", "K 1", "--param", "<r/>"}, 2, "either --param"},
      {{"request", "6", "--async", "--path", "D:\\elsewhere", "--item", "K"}, 1, "exit 202"},
      {{"newer", "--all"}, 2, "unexpected argument"},
      {{"drivers"}, 2, "KEY is missing"},
      {{"request", "8", "--async", "--param", "<r><param/></r>"}, 1, "exit 202"},
      {{"upgrades", "00000000000000000000000000000000"}, 1, "unknown device"},
      {{"request", "--help"}, 0, "progress ID DONE TOTAL TEXT"},
  };
  // The cases run one after another on the same machine root without a server. Status 2 marks
  // refused command lines, 1 commands that run and fail, and 0 the help text.
  for (const auto& c : cases) {
    Outcome run = Velmor(c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

TEST_F(VelmorCliTest, UnusableMachineOrKernelIsReported) {
  // The control registered in a folder without device libraries: the
  // kernel's program folder then has none for this system.
  std::string registry = testing_support::ReadFile(root_.path() / "registry.reg");
  // The added section starts with a CRLF, so it begins on a line of its own even if the file's
  // last line has no ending. It registers the control at a path under a folder that does not exist
  // in the root.
  registry += "\r\n[HKEY_CLASSES_ROOT\\CLSID\\{301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B}\\InprocServer32]\r\n"
              "@=\"" + (root_.path() / "nowhere" / "liblunet.so").string() + "\"\r\n";
  root_.WriteFile("registry.reg", registry);
  Outcome run = Velmor({"computer"});
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("can't start"), std::string::npos) << run.output;

  // /dev/null exists but is not a folder. The variable is set in this process, so the velmor child
  // started next inherits it; it is set back to the root's path at once so later runs see the
  // machine again.
  setenv("VANTRO_ROOT", "/dev/null", 1);
  run = Velmor({"pcid"});
  setenv("VANTRO_ROOT", root_.path().c_str(), 1);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.output.find("not a folder"), std::string::npos) << run.output;
}

TEST_F(VelmorCliTest, FirstRunsAtOnceAllPrintTheOneKeptIdentifier) {
  // All eight processes are started before any is waited for, so their runs overlap.
  constexpr int kRuns = 8;
  std::vector<std::unique_ptr<Child>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(std::make_unique<Child>(std::vector<std::string>{(kProgramDir / "velmor").string(), "pcid"}));
  std::set<std::string> printed;
  for (auto& run : runs) {
    EXPECT_EQ(run->Wait(60s), 0) << run->output();
    printed.insert(run->output());
  }
  ASSERT_EQ(printed.size(), 1u) << "different identifiers were printed";
  std::string pcid = *printed.begin();
  ASSERT_EQ(pcid.size(), 37u) << pcid;  // a GUID and the line's end
  // Dropping the '\n' leaves the 36-character identifier, which the configuration must hold as
  // pcid=<id> followed by CRLF.
  pcid.pop_back();
  std::string kept = testing_support::ReadFile(root_.path() / "Documents/vantroclient/vantroconf.ini");
  EXPECT_NE(kept.find("pcid=" + pcid + "\r\n"), std::string::npos) << kept;
}

TEST_F(VelmorCliTest, UnusableDocumentsFolderStopsTheKernel) {
  const fs::path configInProgramFolder = kProgramDir / "vantroconf.ini";
  // Remembered so that the final check applies only when the program folder had no configuration
  // of its own before the test.
  const bool wasThere = fs::exists(configInProgramFolder);
  root_.WriteFile("Documents", "a file where the shared documents folder belongs");
  for (const char* command : {"pcid", "computer"}) {
    Outcome run = Velmor({command});
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("shared documents folder can't be used"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find((root_.path() / "Documents").string()), std::string::npos) << run.output;
  }
  if (!wasThere) {
    // The failing runs must not have put a configuration file next to the program instead.
    EXPECT_FALSE(fs::exists(configInProgramFolder));
  }
}

}  // namespace

namespace {

// Runs vantro-driver-package through Child, waits up to 60 seconds and returns the status and
// output in the same form as velmor's runs.
Outcome DriverPackage(std::vector<std::string> args) {
  args.insert(args.begin(), (kProgramDir / "vantro-driver-package").string());
  Child child(args);
  int status = child.Wait(60s);
  return {status, child.output()};
}

// The driver package tool: the NIC's driver backed up, the machine given an
// older driver, the backup restored, and the snapshot shows the driver again.
TEST_F(VelmorCliTest, DriverPackageToolBacksUpAndRestoresADriver) {
  const std::string nic = "PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0";
  fs::path archive = root_.path() / "nic.zip";
  Outcome backup = DriverPackage({"backup", nic, archive.string()});
  ASSERT_EQ(backup.status, 0) << backup.output;
  EXPECT_EQ(backup.output, "backup 0 oem11.inf\n");

  fs::path database = root_.path() / "devices/devices.xml";
  std::string text = testing_support::ReadFile(database);
  // "5.728.0825.2009" and its replacement both have 15 characters, so the replacement leaves the
  // rest of the database text in place.
  size_t at = text.find("5.728.0825.2009");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 15, "5.611.0701.2006");
  root_.WriteFile("devices/devices.xml", text);
  // velmor shows each version part without leading zeros: the written 0701 reads back as 701, so
  // this finds the older driver now in effect.
  ASSERT_NE(Velmor({"devices"}).output.find("<version>5.611.701.2006</version>"), std::string::npos);

  Outcome restore = DriverPackage({"restore", archive.string()});
  ASSERT_EQ(restore.status, 0) << restore.output;
  EXPECT_EQ(restore.output, "restore 0\n");
  std::string devices = Velmor({"devices"}).output;
  // After the restore the older version is gone, and the backed-up 5.728.0825.2009 shows again as
  // 5.728.825.2009.
  EXPECT_EQ(devices.find("5.611.701.2006"), std::string::npos);
  EXPECT_NE(devices.find("<version>5.728.825.2009</version>"), std::string::npos);

  // Running with no arguments, or backing up without an archive path, ends with 2; an unknown
  // device or an absent archive ends with 1. Every case must print something.
  struct Case {
    std::vector<std::string> args;
    int status;
  } failures[] = {
      {{}, 2},
      {{"backup", nic}, 2},
      {{"backup", "ROOT\\NOT_THERE\\0000", archive.string()}, 1},
      {{"restore", (root_.path() / "absent.zip").string()}, 1},
  };
  for (const auto& c : failures) {
    Outcome outcome = DriverPackage(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_FALSE(outcome.output.empty());
  }
}

}  // namespace
