// The proxy's dialogs on a private X server, answered by the automation
// seams: the folder picker with its write test, and a device's property
// dialog. Screenshots stay in <build>/tests/artifacts/kernel_host/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/drv_device.h"
#include "kernel/drv_proxy.h"
#include "kernel/host_queries.h"
#include "kernel/kernel_shared.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"

// Under AddressSanitizer: GLib is built without frame pointers, so only the
// slow unwinder reaches the frames that folder_chooser.lsan.supp names. The
// velmor runs below get the same option.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

constexpr char kSlowUnwind[] = "ASAN_OPTIONS=fast_unwind_on_malloc=0 ";
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::ShellQuoted;
using testing_support::TempMachineRoot;

constexpr char16_t kGeForce[] = u"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1\\4&2A5FE4D2&0&0008";
constexpr char kProbe[] = "ttttttttttttttttttttt.txt";
constexpr char kTitle[] = "请选择驱动程序的备份目录";

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// One X server per test process: GTK keeps its connection for the life of the process.
testing_support::VirtualDisplay& Display() {
  static testing_support::VirtualDisplay display;
  return display;
}

fs::path Artifacts(const std::string& name) {
  fs::path dir = fs::path(VANTRO_ARTIFACT_DIR) / "kernel_host" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

void SetSystemVersion(const char* version) {
  ASSERT_TRUE(platform::RegSetValue(u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion",
                                    platform::RegValue::FromString(platform::Utf8ToUtf16(version))));
}

// Width and height from a PNG's header; zero when the file is not a PNG.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& file) {
  std::string bytes = ReadFile(file);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
  };
  return {be32(16), be32(20)};
}

class HostDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Display().ok()) << Display().error();
    // No session bus here: the file chooser keeps its settings in memory.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    kernel_testing::CopySampleMachine(root_);
    kernel_testing::RegisterControl();
  }
  void TearDown() override {
    for (const char* name : {"VANTRO_AUTOMATION_FOLDER", "VANTRO_AUTOMATION_SCREENSHOTS", "VANTRO_AUTOMATION_TEXTS",
                             "VANTRO_AUTOMATION_SCREENSHOT", "VANTRO_AUTOMATION_CLOSE_AFTER_MS"})
      unsetenv(name);
  }

  TempMachineRoot root_;
};

TEST_F(HostDialogsTest, SelectDrvPathAnswersWithTheFolderAndTestsItOnNewerSystems) {
  fs::path writable = root_.path() / "备份";
  fs::path occupied = root_.path() / "occupied";
  fs::create_directories(writable);
  fs::create_directories(occupied);
  std::ofstream(occupied / kProbe, std::ios::binary) << "the person's own file";
  // A path the caller's 260-character buffer can't hold.
  fs::path deep = root_.path() / std::string(120, 'a') / std::string(120, 'b') / std::string(40, 'c');
  fs::create_directories(deep);

  struct Case {
    const char* name;
    const char* version;
    std::string answer;  // the folder the chooser opens on, or "cancel"
    unsigned long code;
    std::string folder;  // what the buffer then holds
  } cases[] = {
      {"writable_newer", "6.0", writable.string(), 0, writable.string()},
      {"occupied_probe_name_newer", "6.0", occupied.string(), 0, occupied.string()},
      // /proc takes no new file from anyone, root included: a read-only medium.
      {"read_only_newer", "6.0", "/proc", velmor::kSelectPathNotWritable, "/proc"},
      {"read_only_older", "5.1", "/proc", 0, "/proc"},
      {"cancelled", "6.0", "cancel", velmor::kSelectPathCancelled, ""},
      {"path_too_long", "6.0", deep.string(), velmor::kSelectPathNoPath, ""},
  };
  CDrvProxy proxy;
  for (const auto& c : cases) {
    SetSystemVersion(c.version);
    fs::path artifacts = Artifacts(c.name);
    setenv("VANTRO_AUTOMATION_FOLDER", c.answer.c_str(), 1);
    setenv("VANTRO_AUTOMATION_SCREENSHOTS", artifacts.c_str(), 1);
    setenv("VANTRO_AUTOMATION_TEXTS", (artifacts / "texts.txt").c_str(), 1);
    // /proc's entries come and go with the processes: only the others are compared.
    const bool compare = c.answer != "cancel" && c.answer != "/proc";
    auto before = compare ? Entries(c.answer) : std::set<std::string>{};

    char16_t folder[260];
    std::fill(std::begin(folder), std::end(folder), u'?');
    std::u16string title = platform::Utf8ToUtf16(kTitle);
    EXPECT_EQ(proxy.SelectDrvPath(title.c_str(), folder), c.code) << c.name;
    EXPECT_EQ(U8(folder), c.folder) << c.name;

    // The probe leaves nothing behind, and what was there stays as it was.
    if (compare) {
      EXPECT_EQ(Entries(c.answer), before) << c.name;
    }
    // The chooser was shown with the caller's title.
    std::string texts = ReadFile(artifacts / "texts.txt");
    EXPECT_EQ(texts.rfind(std::string("== folder-browser\n") + kTitle + "\n", 0), 0u) << c.name << "\n" << texts;
    EXPECT_NE(texts.find("确定"), std::string::npos) << c.name;
    EXPECT_NE(texts.find("取消"), std::string::npos) << c.name;
    auto [width, height] = PngSize(artifacts / "folder-browser.png");
    EXPECT_GT(width, 500u) << c.name;
    EXPECT_GT(height, 300u) << c.name;
  }
  EXPECT_EQ(ReadFile(occupied / kProbe), "the person's own file");
  EXPECT_FALSE(fs::exists(fs::path("/proc") / kProbe));
}

TEST_F(HostDialogsTest, DisplayDevicePropertiesPageShowsTheDeviceUntilClosed) {
  CDrvProxy proxy;
  EXPECT_EQ(proxy.DisplayDevicePropertiesPage(u"0123456789ABCDEF0123456789ABCDEF"), velmor::kUnknownDevice)
      << "before InitProxy there is no device map";
  ASSERT_EQ(proxy.InitProxy(), 1);
  std::u16string key;
  for (const auto& [k, entry] : velmor::KernelShared::Get().store()->devices())
    if (std::u16string_view(entry.record->DeviceId) == kGeForce) key = k;
  ASSERT_FALSE(key.empty());

  fs::path artifacts = Artifacts("device_properties");
  setenv("VANTRO_AUTOMATION_SCREENSHOT", (artifacts / "geforce.png").c_str(), 1);
  setenv("VANTRO_AUTOMATION_TEXTS", (artifacts / "geforce.txt").c_str(), 1);
  setenv("VANTRO_AUTOMATION_CLOSE_AFTER_MS", "50", 1);
  EXPECT_EQ(proxy.DisplayDevicePropertiesPage(key.c_str()), 0u);  // returns once the automation closed it
  std::string texts = ReadFile(artifacts / "geforce.txt");
  EXPECT_EQ(texts.rfind("NVIDIA GeForce FX 5200\n", 0), 0u) << texts;
  EXPECT_GT(PngSize(artifacts / "geforce.png").first, 400u);

  // Unknown keys open nothing.
  setenv("VANTRO_AUTOMATION_SCREENSHOT", (artifacts / "unknown.png").c_str(), 1);
  setenv("VANTRO_AUTOMATION_TEXTS", (artifacts / "unknown.txt").c_str(), 1);
  std::u16string lower = key;
  for (auto& ch : lower) ch = static_cast<char16_t>(std::tolower(ch));
  for (const char16_t* unknown : {u"0123456789ABCDEF0123456789ABCDEF", u"", lower.c_str(), static_cast<const char16_t*>(nullptr)})
    EXPECT_EQ(proxy.DisplayDevicePropertiesPage(unknown), velmor::kUnknownDevice) << (unknown ? U8(unknown) : "null");
  EXPECT_FALSE(fs::exists(artifacts / "unknown.png"));
  EXPECT_FALSE(fs::exists(artifacts / "unknown.txt"));
  proxy.UnintProxy();
}

// velmor's three host commands as a person runs them.
TEST_F(HostDialogsTest, VelmorSelectPathAndProperties) {
  SetSystemVersion("6.1");
  ASSERT_TRUE(platform::RegSetValue(u"HKLM\\SOFTWARE\\vantroclient", u"debug", platform::RegValue::FromString(u"1")));
  fs::path folder = root_.path() / "picked folder";
  fs::create_directories(folder);
  const std::string velmor = std::string(kSlowUnwind) + "VANTRO_ROOT=" + ShellQuoted(root_.path()) + " GSETTINGS_BACKEND=memory timeout 60 " +
                             ShellQuoted(kernel_testing::ProgramDir() / "velmor");

  auto picked = RunCommand("VANTRO_AUTOMATION_FOLDER=" + ShellQuoted(folder) + " " + velmor + " select-path 'Backup folder'");
  EXPECT_EQ(picked.status, 0) << picked.output;
  EXPECT_NE(picked.output.find("code 0\nfolder " + folder.string() + "\n"), std::string::npos) << picked.output;
  EXPECT_TRUE(fs::is_empty(folder));

  // Without a display nothing can be shown: a cancel at once, and why in the log.
  auto blind = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + velmor + " select-path 'Backup folder'");
  EXPECT_EQ(blind.status, 1) << blind.output;
  EXPECT_NE(blind.output.find("code 300\nfolder \n"), std::string::npos) << blind.output;
  EXPECT_NE(blind.output.find("no display"), std::string::npos) << blind.output;
  EXPECT_NE(ReadFile(root_.path() / "Documents/vantroclient/log/Velmor.log")
                .find("no display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
            std::string::npos);

  auto unknown = RunCommand(velmor + " properties 0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(unknown.status, 1) << unknown.output;
  EXPECT_EQ(unknown.output, "code 202\n");

  auto missing = RunCommand(velmor + " properties");
  EXPECT_EQ(missing.status, 2) << missing.output;
  EXPECT_NE(missing.output.find("the device KEY is missing"), std::string::npos) << missing.output;
}

}  // namespace
