// The installer program under a private X server, driven through its
// automation seam: the dialogs open as a person would see them, the seam
// records them (screenshots and texts, kept as artefacts) and answers them.
// The packages are real: made by the device library's backup on one copy of
// the sample desktop and installed into another.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/device_key.h"
#include "kernel/device_library.h"
#include "kernel/fenwy.h"
#include "kernel/kernel_config.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;
using testing_support::VirtualDisplay;

// Instance IDs of five devices on the sample desktop. MakePackages compares them exactly with each
// listed DeviceId, and the snapshot maps are looked up by them.
const std::u16string kGeForce = u"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1\\4&2A5FE4D2&0&0008";
const std::u16string kNic = u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10\\4&3B4C4E4E&0&40F0";
const std::u16string kCamera = u"USB\\VID_0C45&PID_613C\\5&1A9E8A3&0&2";
const std::u16string kAudio = u"PCI\\VEN_8086&DEV_24C5&SUBSYS_80F31043&REV_02\\3&61AAA01&0&FD";
const std::u16string kChipset = u"PCI\\VEN_8086&DEV_2560&SUBSYS_80A61043&REV_03\\3&61AAA01&0&00";

// Converts the library's UTF-16 text to UTF-8 so it compares with the narrow literals in the
// checks.
std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// overwrite_existing lets the sample be copied onto a root that already holds files.
void CopySampleMachine(const TempMachineRoot& root) {
  fs::copy(fs::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop", root.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Points the default value of the control-class key at the built liblunet.so.
  platform::RegSetValue(velmor::kControlClassKey, u"",
                        platform::RegValue::FromString(platform::PathToUtf16(fs::path(VANTRO_PROGRAM_DIR) / "liblunet.so")));
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  // Each embedded single quote becomes '\'' (close, escaped quote, reopen), so it's becomes
  // 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the installer with `arguments` and the automation variables; it must
// end by itself (bounded by `timeout`).
testing_support::CommandResult RunInstaller(const std::string& arguments, const std::map<std::string, std::string>& environment) {
  // Under the sanitizers the program gets the suppressions for GTK's font
  // library: its caches (never freed) and its threads (not instrumented).
  std::string command =
      "env LSAN_OPTIONS=" + Quoted("suppressions=" VANTRO_SOURCE_DIR "/tests/devices/gui.lsan.supp:print_suppressions=0") +
      " TSAN_OPTIONS=" + Quoted("suppressions=" VANTRO_SOURCE_DIR "/tests/installer/gui.tsan.supp") +
      // GLib's slice allocator hands blocks between threads through locks
      // ThreadSanitizer can't see: plain malloc, which it can.
      " G_SLICE=always-malloc"
      // No session bus here: the file chooser keeps its settings in memory.
      " GSETTINGS_BACKEND=memory";
  // Every variable becomes NAME='value' on the env command. The map is ordered, so the same
  // environment always gives the same command line.
  for (const auto& [name, value] : environment) command += " " + name + "=" + Quoted(value);
  // timeout ends the installer after 120 seconds. `arguments` is appended as given, so callers
  // open it with a blank (" -f...") or pass "" to give no arguments.
  command += " timeout 120 " + Quoted(std::string(VANTRO_PROGRAM_DIR) + "/fenwy") + arguments;
  // Tests read both the exit status and the captured output of the command.
  return testing_support::RunCommand(command);
}

// Installed driver versions by instance ID, from a fresh snapshot.
std::map<std::u16string, std::string> SnapshotVersions() {
  velmor::DeviceLibrary library;
  std::map<std::u16string, std::string> versions;
  // If the library can't be bound, the map stays empty. Every lookup with [] then yields an empty
  // string, and a version check fails instead of reading a list.
  if (!velmor::BindDeviceLibrary(VANTRO_PROGRAM_DIR, library)) return versions;
  _DRV_DEVICE* list = nullptr;
  uint32_t count = library.MakeDeviceList(&list);
  for (uint32_t i = 0; i < count; ++i)
    versions[list[i].DeviceId] = list[i].Driver && list[i].Driver->Version ? U8(list[i].Driver->Version) : "(none)";
  // The library allocates the list, so it goes back through FreeDeviceList.
  library.FreeDeviceList(list);
  return versions;
}

// Each test gets a private display, its own copy of the machine root in target_, and an artefact
// folder named after the test. The installer is started through RunInstaller with the automation
// variables, and the tests then inspect what it recorded in texts_.
class FenwyProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a running display the installer can't open its dialogs, so the test stops here.
    ASSERT_TRUE(display_.ok()) << display_.error();
    artifacts_ = fs::path(VANTRO_ARTIFACT_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder is emptied first, so States(), Block() and the screenshot checks see only this
    // run's output.
    fs::remove_all(artifacts_);
    fs::create_directories(artifacts_);
    texts_ = artifacts_ / "texts.txt";
  }

  // Backs up the drivers of `devices` on a copy of the sample desktop into
  // `folder`, each as <device key>.zip; the display driver's install section
  // asks for a restart when `displayNeedsRestart`. Returns the keys.
  std::map<std::u16string, std::u16string> MakePackages(const std::vector<std::u16string>& devices, const fs::path& folder,
                                                        bool displayNeedsRestart) {
    TempMachineRoot source;
    CopySampleMachine(source);
    // Inserts a Reboot line just after the display section's header in the source copy's oem9.inf.
    // If the header isn't found, the file is written back unchanged.
    if (displayNeedsRestart) {
      auto inf = source.path() / "Windows/inf/oem9.inf";
      std::string text = ReadFile(inf);
      size_t at = text.find("[nv4_WS_NV3x.NTx86]");
      if (at != std::string::npos) text.insert(text.find('\n', at) + 1, "Reboot\r\n");
      std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;
    }
    fs::create_directories(folder);
    std::map<std::u16string, std::u16string> keys;
    velmor::DeviceLibrary library;
    // When binding fails no archive is made, and the empty result fails the callers' size checks.
    if (!velmor::BindDeviceLibrary(VANTRO_PROGRAM_DIR, library)) return keys;
    _DRV_DEVICE* list = nullptr;
    uint32_t count = library.MakeDeviceList(&list);
    for (uint32_t i = 0; i < count; ++i) {
      std::u16string id = list[i].DeviceId;
      // Only the requested instance IDs are backed up; their order in `devices` doesn't matter.
      if (std::find(devices.begin(), devices.end(), id) == devices.end()) continue;
      // The archive is named by the device key made from the device's hardware IDs.
      auto key = *velmor::MakeDeviceKey(list[i].HardwareIds);
      auto archive = folder / platform::PathFromUtf16(key + u".zip");
      // A backup that doesn't return 0 leaves the device out of the result, which the callers'
      // size check catches.
      if (library.BackupDeviceDriver(&list[i], platform::PathToUtf16(archive).c_str(), nullptr) == 0) keys[id] = key;
    }
    library.FreeDeviceList(list);
    return keys;
  }

  // The target machine: the sample desktop with an older network driver.
  void PrepareTarget() {
    // The target starts as the same sample desktop the packages came from.
    CopySampleMachine(target_);
    auto database = target_.path() / "devices/devices.xml";
    std::string text = ReadFile(database);
    // Sets an older network version in the target's device database. If that text is missing, find
    // gives npos and replace throws std::out_of_range. The snapshot reports the new text as
    // 5.611.701.2006, with the leading zero dropped.
    text.replace(text.find("5.728.0825.2009"), 15, "5.611.0701.2006");
    std::ofstream(database, std::ios::binary | std::ios::trunc) << text;
    fs::remove(target_.path() / "Windows/inf/oem11.inf");
  }

  // Writes the install list as the engine does for `folder`.
  void WriteInstallList(const fs::path& folder) {
    CFenwy engine;
    // Init and CreateInstallList both report success as 1. A failed ASSERT returns from the
    // helper, so Uninit runs only after both succeed.
    ASSERT_EQ(engine.Init(0), 1);
    // The list lands in `folder` as install.ini, the file the tests pass with -f.
    ASSERT_EQ(engine.CreateInstallList(platform::PathToUtf16(folder).c_str()), 1);
    engine.Uninit();
  }

  std::map<std::string, std::string> Automation(const std::string& answers, int cancelAt = 0) const {
    std::map<std::string, std::string> env = {{"VANTRO_AUTOMATION_SCREENSHOTS", artifacts_.string()},
                                              {"VANTRO_AUTOMATION_TEXTS", texts_.string()},
                                              {"VANTRO_AUTOMATION_ANSWERS", answers}};
    // When nonzero, cancelAt asks for cancel while that item is shown, counting from 1. For
    // example, 3 cancels during the third item.
    if (cancelAt) env["VANTRO_AUTOMATION_CANCEL_AT_ITEM"] = std::to_string(cancelAt);
    return env;
  }

  // The recorded states ("item-1", "message-1", ...) in order.
  std::vector<std::string> States() const {
    std::vector<std::string> states;
    std::ifstream in(texts_);
    // A line beginning with "== " opens a state. rfind at position 0 acts as a starts-with test,
    // and substr(3) drops the marker, so "== item-2" gives "item-2".
    for (std::string line; std::getline(in, line);)
      if (line.rfind("== ", 0) == 0) states.push_back(line.substr(3));
    return states;
  }
  // The recorded lines of one state.
  std::string Block(const std::string& state) const {
    std::string all = ReadFile(texts_);
    // The trailing newline in the search makes "item-1" match its own marker only, never
    // "item-10".
    size_t at = all.find("== " + state + "\n");
    if (at == std::string::npos) return {};
    // A block ends at the newline before the next marker, or at the end of the file for the last
    // state. An unknown state gives an empty string, so every find in it fails.
    size_t end = all.find("\n== ", at + 1);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  VirtualDisplay display_;
  TempMachineRoot target_;
  fs::path artifacts_;
  fs::path texts_;
};

TEST_F(FenwyProgramTest, ThreePackagesInstallAndAFreshSnapshotShowsTheirVersions) {
  fs::path folder = target_.path() / "Documents/vantroclient/my packages";
  auto keys = MakePackages({kGeForce, kNic, kCamera}, folder, false);
  ASSERT_EQ(keys.size(), 3u);
  PrepareTarget();
  WriteInstallList(folder);
  // Confirms the older version before the run, so the later check shows an upgrade rather than an
  // unchanged driver.
  ASSERT_EQ(SnapshotVersions()[kNic], "5.611.701.2006");
  // The package information describes the network package, as a download
  // would have stored it; the others show what the install list holds.
  platform::WriteProfileString(folder / "drvinfo.ini", keys[kNic], u"version", u"5.728.825.2009");

  // The path holds a blank: it arrives whole.
  auto run = RunInstaller(" -f" + (folder / "install.ini").string(), Automation("ok"));
  EXPECT_EQ(run.status, 0) << run.output;

  auto versions = SnapshotVersions();
  EXPECT_EQ(versions[kNic], "5.728.825.2009");
  EXPECT_EQ(versions[kGeForce], "6.14.11.7519");
  EXPECT_EQ(versions[kCamera], "5.8.3.0");
  // A finished run deletes the install list but keeps the package archives.
  EXPECT_FALSE(fs::exists(folder / "install.ini"));
  EXPECT_TRUE(fs::exists(folder / platform::PathFromUtf16(keys[kNic] + u".zip")));

  // Three progress states, one per package, then the closing message.
  std::vector<std::string> expected = {"item-1", "item-2", "item-3", "message-1"};
  EXPECT_EQ(States(), expected);
  std::string first = Block("item-1");
  EXPECT_NE(first.find("驱动程序安装工具\n"), std::string::npos) << first;
  // The item counter keeps the leading blanks with which the dialog shows it.
  EXPECT_NE(first.find("     (第 1 个 /总计 3 个)\n"), std::string::npos) << first;
  EXPECT_NE(first.find("columns: 驱动名称 | 驱动版本 | 提供商 | 安装状态"), std::string::npos) << first;
  EXPECT_NE(first.find("取消\n"), std::string::npos) << first;
  EXPECT_NE(first.find("progress 0%"), std::string::npos) << first;
  std::string third = Block("item-3");
  EXPECT_NE(third.find("(第 3 个 /总计 3 个)"), std::string::npos) << third;
  // Progress counts finished items: with 2 of 3 done, 2/3 = 66.7% shows as 67%.
  EXPECT_NE(third.find("progress 67%"), std::string::npos) << third;
  // Earlier rows are finished, the current one is installing.
  size_t finished = 0, pos = 0;
  while ((pos = third.find("| 安装完成\n", pos)) != std::string::npos) ++finished, ++pos;
  EXPECT_EQ(finished, 2u) << third;
  EXPECT_NE(third.find("| 正在安装..."), std::string::npos) << third;
  EXPECT_NE(third.find("Realtek RTL8139 Family PCI Fast Ethernet NIC | 5.728.825.2009 | Realtek Semiconductor Corp."),
            std::string::npos)
      << third;
  std::string done = Block("message-1");
  EXPECT_NE(done.find("提示\n驱动程序已经安装完成\n"), std::string::npos) << done;
  // Each screenshot must exceed 1000 bytes; file_size throws if the file is missing.
  for (const char* shot : {"fenwy-item-1.png", "fenwy-item-3.png", "fenwy-message-1.png"})
    EXPECT_GT(fs::file_size(artifacts_ / shot), 1000u) << shot;
}

TEST_F(FenwyProgramTest, CancelDuringTheThirdOfFiveFinishesThatItemAndEndsSilently) {
  fs::path folder = target_.path() / "packages";
  auto keys = MakePackages({kGeForce, kNic, kCamera, kAudio, kChipset}, folder, false);
  ASSERT_EQ(keys.size(), 5u);
  PrepareTarget();
  WriteInstallList(folder);

  // "yes" answers the question that cancel raises at the third item.
  auto run = RunInstaller(" -f" + (folder / "install.ini").string(), Automation("yes", 3));
  EXPECT_EQ(run.status, 0) << run.output;
  // The question, then no further item and no closing message.
  std::vector<std::string> expected = {"item-1", "item-2", "item-3", "message-1"};
  EXPECT_EQ(States(), expected);
  std::string question = Block("message-1");
  EXPECT_NE(question.find("信息\n您确定要取消驱动程序安装？\n"), std::string::npos) << question;
  // The list is removed even though two of the five items were never installed.
  EXPECT_FALSE(fs::exists(folder / "install.ini"));
}

TEST_F(FenwyProgramTest, ARestartIsOfferedOnceAtTheEnd) {
  fs::path folder = target_.path() / "packages";
  // Only the display package asks for a restart, yet the question comes once, after all three
  // items.
  auto keys = MakePackages({kNic, kGeForce, kCamera}, folder, true);
  ASSERT_EQ(keys.size(), 3u);
  PrepareTarget();
  WriteInstallList(folder);

  // "yes" accepts the restart question.
  auto run = RunInstaller(" -f" + (folder / "install.ini").string(), Automation("yes"));
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> expected = {"item-1", "item-2", "item-3", "message-1"};
  EXPECT_EQ(States(), expected);
  std::string question = Block("message-1");
  EXPECT_NE(question.find("提示\n驱动程序已经安装完成，需要重启计算机才能生效，现在就重启吗?\n"), std::string::npos)
      << question;
  // The restart stand-in recorded the request instead of restarting.
  std::string requests = ReadFile(target_.path() / "run/restart-requests.log");
  EXPECT_NE(requests.find("restart requested by fenwy"), std::string::npos) << requests;
}

TEST_F(FenwyProgramTest, ListsWithoutInstallableItemsEndWithTheirMessage) {
  CopySampleMachine(target_);
  fs::path folder = target_.path() / "packages";
  fs::create_directories(folder);
  struct Case {
    const char* what;
    const char* list;  // null: no list file
    const char* message;
  } cases[] = {
      {"missing list", nullptr, "配置参数错误，请使用正确的参数进行安装"},
      {"list without sections", "; nothing to install\r\n", "配置参数错误，请使用正确的参数进行安装"},
      {"sections naming no present device", "[00000000000000000000000000000000]\r\ndesc=Gone\r\n", "驱动程序已经安装完成"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the previous case's record or list, so an absent list stays absent.
    fs::remove(texts_);
    fs::remove(folder / "install.ini");
    // Binary mode writes the CRLF line ends exactly as given.
    if (c.list) std::ofstream(folder / "install.ini", std::ios::binary) << c.list;
    auto run = RunInstaller(" -f" + (folder / "install.ini").string(), Automation("ok"));
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> expected = {"message-1"};
    EXPECT_EQ(States(), expected);
    EXPECT_NE(Block("message-1").find(std::string("提示\n") + c.message + "\n"), std::string::npos)
        << Block("message-1");
    // The list file is gone after every case, whether it was missing, empty or held no present
    // device.
    EXPECT_FALSE(fs::exists(folder / "install.ini"));
  }
}

TEST_F(FenwyProgramTest, TheSelectionDialogKeepsOnlyTheTickedPackages) {
  fs::path folder = target_.path() / "packages";
  auto keys = MakePackages({kGeForce, kNic}, folder, false);
  ASSERT_EQ(keys.size(), 2u);
  PrepareTarget();
  auto env = Automation("ok");
  // With no -f, the installer first asks for a folder (the "folder" state), and the automation
  // answers with this one.
  env["VANTRO_AUTOMATION_FOLDER"] = folder.string();
  // This value comes after the default TSAN_OPTIONS on the env command, and env applies
  // assignments in order, so this suppression file replaces the default for these runs.
  env["TSAN_OPTIONS"] = "suppressions=" VANTRO_SOURCE_DIR "/tests/installer/file_chooser.tsan.supp";

  struct Case {
    const char* what;
    const char* select;
    std::vector<std::string> states;
    const char* message;  // in the last recorded state
  } cases[] = {
      {"nothing ticked: refused, then abandoned", "none", {"folder", "selection", "message-1"}, "您还没有选择任何一项，请重新选择"},
      {"one ticked", "1", {"folder", "selection", "item-1", "message-1"}, "驱动程序已经安装完成"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(texts_);
    // "none" ticks no row, and "1" ticks a single package.
    env["VANTRO_AUTOMATION_SELECT"] = c.select;
    auto run = RunInstaller("", env);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(States(), c.states);
    std::string selection = Block("selection");
    EXPECT_NE(selection.find("请选择需要安装的驱动程序\n在指定的目录下，共计发现 2 个驱动程序，请选择需要安装的驱动程序\n"),
              std::string::npos)
        << selection;
    EXPECT_NE(selection.find("columns: 驱动名称 | 驱动版本 | 日期 | 提供商"), std::string::npos) << selection;
    EXPECT_NE(selection.find("选择所有项\n"), std::string::npos) << selection;
    // The last state carries the outcome: the refusal after an empty selection, or the completion
    // message after the single install.
    EXPECT_NE(Block(c.states.back()).find(c.message), std::string::npos) << Block(c.states.back());
    // The selection screenshot has the same name in every run, so it is copied under the case's
    // own name before the next run overwrites it.
    fs::copy_file(artifacts_ / "fenwy-selection.png", artifacts_ / (std::string("selection-") + c.select + ".png"),
                  fs::copy_options::overwrite_existing);
  }

  // A folder whose packages name no device: an empty selection is accepted
  // and the run ends with the empty-list message.
  fs::path foreign = target_.path() / "foreign";
  fs::create_directories(foreign);
  std::ofstream(foreign / "00000000000000000000000000000000.zip") << "x";
  fs::remove(texts_);
  env["VANTRO_AUTOMATION_FOLDER"] = foreign.string();
  env["VANTRO_AUTOMATION_SELECT"] = "none";
  auto run = RunInstaller("", env);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> expected = {"folder", "selection", "message-1"};
  EXPECT_EQ(States(), expected);
  // With zero packages found, the empty selection is not refused as in the first case, and the run
  // ends with the same message a missing list gives.
  EXPECT_NE(Block("selection").find("共计发现 0 个驱动程序"), std::string::npos) << Block("selection");
  EXPECT_NE(Block("message-1").find("配置参数错误，请使用正确的参数进行安装"), std::string::npos) << Block("message-1");
}

TEST_F(FenwyProgramTest, ASecondStartAndAStartWithoutDisplayOpenNoWindow) {
  CopySampleMachine(target_);
  fs::path list = target_.path() / "install.ini";
  std::ofstream(list) << "[00000000000000000000000000000000]\r\ndesc=Gone\r\n";
  {
    // While this test holds the named lock, the installer treats itself as a second instance. It
    // exits with status 0, records no state and leaves the list in place.
    platform::NamedInstanceLock running("VANTROCLIENTFENWYMutex");
    ASSERT_EQ(running.state(), platform::NamedInstanceLock::State::Held);
    auto run = RunInstaller(" -f" + list.string(), Automation("ok"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(texts_));
    EXPECT_TRUE(fs::exists(list));
  }
  auto env = Automation("ok");
  // With both display variables blank, the installer can't open a window: it fails, prints "no
  // display" and records nothing.
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  auto run = RunInstaller(" -f" + list.string(), env);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("no display"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(texts_));
}

}  // namespace
