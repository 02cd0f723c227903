// The device property sheet: its content read from the device database, and
// the dialog opened through the device library's builds on a private X server,
// answered by the automation seam (screenshot, texts, Close).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device_properties_page.h"
#include "platform/text.h"
#include "tests/devices/tessal_library.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"

// RunOpener builds the child's environment from this process's variables, dropping the display and
// automation ones first.
extern char** environ;

namespace {

using platform::DeviceDatabase;
using platform::DevicePropertiesPage;
using tessal_testing::CopySampleMachine;
using tessal_testing::DeviceList;
using tessal_testing::TessalLibrary;
using tessal_testing::WriteDatabase;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// The sample machine's display adapter, which has a driver. The page tests and the dialog tests
// both look it up by this instance ID.
constexpr char16_t kGeForce[] = u"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1\\4&2A5FE4D2&0&0008";
// A sample device with no driver key. Its page has no driver part and reports problem code 28.
constexpr char16_t kModem[] = u"PCI\\VEN_8086&DEV_24C6&SUBSYS_18261043&REV_02\\3&61AAA01&0&FE";

// Page text is UTF-16. Converting it lets comparisons and failure messages use plain UTF-8 string
// literals.
std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// "label=value" for every row, joined with '|'.
std::string Rows(const std::vector<platform::PropertyRow>& rows) {
  // A row always adds at least "=", so only the first row goes without the leading '|'. For
  // example, rows {A,1},{B,2} give "A=1|B=2", and no rows give "".
  std::string out;
  for (const auto& row : rows) out += (out.empty() ? "" : "|") + U8(row.label) + "=" + U8(row.value);
  return out;
}

// Unlike Rows, an empty first string leaves `out` empty, so the next string gets no separator:
// {"", "x"} gives "x".
std::string Joined(const std::vector<std::u16string>& strings) {
  std::string out;
  for (const auto& s : strings) out += (out.empty() ? "" : "|") + U8(s);
  return out;
}

// A missing device records a non-fatal failure naming the ID and returns a default page. The
// caller's expectations then fail on empty fields instead of dereferencing null.
DevicePropertiesPage PageOf(const std::shared_ptr<const DeviceDatabase>& database, std::u16string_view id) {
  const platform::DeviceNode* device = database->FindDevice(id);
  EXPECT_NE(device, nullptr) << U8(id);
  return device ? platform::MakeDevicePropertiesPage(*database, *device) : DevicePropertiesPage{};
}

TEST(DevicePropertiesPageTest, SampleDisplayAdapterWithItsDriver) {
  // The sample machine is copied into the temporary root before Load is called, so the database is
  // read from that copy.
  TempMachineRoot root;
  CopySampleMachine(root);
  auto page = PageOf(DeviceDatabase::Load(), kGeForce);
  EXPECT_EQ(U8(page.title), "NVIDIA GeForce FX 5200");
  EXPECT_EQ(U8(page.typeName), "显示卡");
  EXPECT_EQ(page.icon.filename(), "display.png");
  // The general rows have a fixed order: type, manufacturer, location, instance ID, status,
  // problem. The status shows its flags in hex after the words.
  EXPECT_EQ(Rows(page.general),
            "Device type=显示卡|Manufacturer=NVIDIA|Location=PCI 总线 1、设备 0、功能 0|"
            "Instance ID=PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1\\4&2A5FE4D2&0&0008|"
            "Status=Started, driver loaded, can be disabled (0x0180200A)|"
            "Problem=None: this device is working properly");
  // This is an ASSERT because, without a driver, the driver rows below would be empty and every
  // later check meaningless.
  ASSERT_TRUE(page.hasDriver);
  EXPECT_EQ(Rows(page.driver),
            "Provider=NVIDIA|Date=2008-06-23|Version=6.14.11.7519|INF file=oem9.inf|INF section=nv4_WS_NV3x");
  // The hardware IDs run from the most specific to the least. Only the count of compatible IDs is
  // checked.
  EXPECT_EQ(Joined(page.hardwareIds),
            "PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1|PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000|"
            "PCI\\VEN_10DE&DEV_0322&CC_030000|PCI\\VEN_10DE&DEV_0322&CC_0300");
  EXPECT_EQ(page.compatibleIds.size(), 7u);
}

TEST(DevicePropertiesPageTest, SampleDeviceWithoutDriverShowsItsProblem) {
  TempMachineRoot root;
  CopySampleMachine(root);
  auto page = PageOf(DeviceDatabase::Load(), kModem);
  EXPECT_EQ(U8(page.title), "PCI Simple Communications Controller");
  EXPECT_EQ(U8(page.typeName), "其他设备");  // no class GUID: the class of other devices
  EXPECT_EQ(page.icon.filename(), "unknown.png");
  EXPECT_FALSE(page.hasDriver);
  EXPECT_TRUE(page.driver.empty());
  // By the row order pinned down in the previous test, general[4] is Status and general[5] is
  // Problem.
  EXPECT_EQ(U8(page.general[4].value), "Not started, has a problem, can be disabled (0x01802400)");
  EXPECT_EQ(U8(page.general[5].value), "The drivers for this device are not installed. (Code 28)");
}

// Devices the sample lacks: each case one device of a small database.
TEST(DevicePropertiesPageTest, WhatTheSheetShowsForUnusualEntries) {
  // Each case parses one device into its own database. The cases cover an absent device, an
  // unknown class GUID with an unknown problem code, and a driver key whose provider is stored as
  // REG_DWORD and whose date has an unusual shape. That date is shown as stored, and the provider
  // as "Not available".
  struct Case {
    const char* what;
    const char* device;
    const char* expected;  // title, type and the rows of both parts
  } cases[] = {
      {"not present: no status, no problem",
       R"(<Device id="X\1" state="absent"><DeviceDesc>Stick</DeviceDesc></Device>)",
       "Stick / Other devices / Device type=Other devices|Manufacturer=Not available|Location=Not available|"
       "Instance ID=X\\1|Status=Not present: the device is installed but not connected|Problem=Not available / "
       "(no driver)"},
      {"friendly name wins, class from the stored name when the GUID is unknown, unknown problem code",
       R"(<Device id="X\2" status="0x400" problem="99"><DeviceDesc>Plain</DeviceDesc><FriendlyName>Friendly</FriendlyName>
          <Class>Gadget</Class><ClassGUID>{11111111-2222-3333-4444-555555555555}</ClassGUID></Device>)",
       "Friendly / Gadget / Device type=Gadget|Manufacturer=Not available|Location=Not available|Instance ID=X\\2|"
       "Status=Not started, has a problem (0x00000400)|Problem=Problem (Code 99) / (no driver)"},
      {"no description; a driver key with missing values and a date of another shape",
       R"(<Device id="X\3" state="no-status"><DriverKey><Value name="DriverDate">2008/6/23</Value>
          <Value name="ProviderName" type="REG_DWORD">5</Value></DriverKey></Device>)",
       "Unknown device / Other devices / Device type=Other devices|Manufacturer=Not available|Location=Not available|"
       "Instance ID=X\\3|Status=Not reported by the device|Problem=Not available / "
       "Provider=Not available|Date=2008/6/23|Version=Not available|INF file=Not available|INF section=Not available"},
  };
  for (const auto& c : cases) {
    // The ASSERT on the count guards devices()[0] below: a device that failed to parse would
    // otherwise be read past the end.
    auto database = DeviceDatabase::Parse(std::string("<DeviceDatabase>") + c.device + "</DeviceDatabase>", ".");
    ASSERT_EQ(database->devices().size(), 1u) << c.what;
    auto page = platform::MakeDevicePropertiesPage(*database, database->devices()[0]);
    // The driver part is rendered only when hasDriver is set, so a driverless device yields "(no
    // driver)" rather than an empty string.
    std::string shown = U8(page.title) + " / " + U8(page.typeName) + " / " + Rows(page.general) + " / " +
                        (page.hasDriver ? Rows(page.driver) : "(no driver)");
    EXPECT_EQ(shown, c.expected) << c.what;
  }
}

// The private X server of this test process; GTK keeps its connection to it
// for the life of the process, so there is one server per process.
testing_support::VirtualDisplay& Display() {
  // This function-local static is built on first call and lives until exit, so every dialog test
  // shares one server. SetUp checks ok() before each test.
  static testing_support::VirtualDisplay display;
  return display;
}

std::filesystem::path Artifact(const std::string& name) {
  // VANTRO_ARTIFACT_DIR comes from the build. The folder is created on every call, so the first
  // test to write an artifact needs no setup.
  std::filesystem::path dir = VANTRO_ARTIFACT_DIR;
  std::filesystem::create_directories(dir);
  return dir / name;
}

// Both sizes stay zero when the file is not a PNG, which makes the size checks fail.
struct PngSize {
  uint32_t width = 0, height = 0;
};

// Width and height from a PNG's header; zero when the file is not a PNG.
PngSize ReadPngSize(const std::filesystem::path& file) {
  std::string bytes = ReadFile(file);
  // 24 bytes is the minimum to reach the size: an 8-byte signature, a 4-byte chunk length, the
  // 4-byte type "IHDR" at offset 12, then width and height.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) return {};
  // Each byte is cast to uint8_t first, so values above 0x7F don't sign-extend. For example, bytes
  // 00 00 01 E0 give 480.
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
  };
  // The width is at offset 16 and the height at 20, both big-endian.
  return {be32(16), be32(20)};
}

// Sets the automation for one dialog and clears it again.
class AutomatedDialog {
 public:
  // Old artifacts are removed so a dialog that writes nothing can't pass on stale files. The three
  // variables are overwritten, so the newest AutomatedDialog decides where its dialog writes and
  // that Close is pressed after 50 ms.
  AutomatedDialog(const std::string& name) : screenshot_(Artifact(name + ".png")), texts_(Artifact(name + ".txt")) {
    std::filesystem::remove(screenshot_);
    std::filesystem::remove(texts_);
    setenv("VANTRO_AUTOMATION_SCREENSHOT", screenshot_.c_str(), 1);
    setenv("VANTRO_AUTOMATION_TEXTS", texts_.c_str(), 1);
    setenv("VANTRO_AUTOMATION_CLOSE_AFTER_MS", "50", 1);
  }
  // Clearing the variables keeps later dialogs from being automated. A dialog opened without them
  // waits for a user.
  ~AutomatedDialog() {
    unsetenv("VANTRO_AUTOMATION_SCREENSHOT");
    unsetenv("VANTRO_AUTOMATION_TEXTS");
    unsetenv("VANTRO_AUTOMATION_CLOSE_AFTER_MS");
  }
  const std::filesystem::path& screenshot() const { return screenshot_; }
  // The window title, then every text shown, one per line.
  std::vector<std::string> Texts() const {
    // The file is split at '\n'. A last line with no newline after it is dropped, and an empty
    // file gives no lines.
    std::vector<std::string> lines;
    std::string all = ReadFile(texts_), line;
    for (char c : all) {
      if (c != '\n') {
        line += c;
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }

 private:
  std::filesystem::path screenshot_, texts_;
};

// The match is on whole lines only, not substrings.
bool Shows(const std::vector<std::string>& texts, const std::string& text) {
  for (const auto& t : texts)
    if (t == text) return true;
  return false;
}

class DevicePropertiesDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no dialog is opened without a server.
    ASSERT_TRUE(Display().ok()) << Display().error();
    CopySampleMachine(root_);
  }

  // Opens the sheet of a device of the current list through one build.
  void Open(std::u16string_view id, std::string_view generation = "winxp") {
    // The ASSERTs below return only from Open, not from the calling test. The caller then finds
    // empty texts and fails there.
    TessalLibrary library(generation);
    ASSERT_TRUE(library.loaded()) << library.error();
    ASSERT_NE(library.OpenDevicePropertiesPage, nullptr) << generation;
    DeviceList list(library);
    const _DRV_DEVICE* device = list.Find(id);
    ASSERT_NE(device, nullptr) << U8(id);
    // The device list hands out const records but the export takes a mutable pointer, hence the
    // const_cast.
    library.OpenDevicePropertiesPage(platform::kNoWindow, const_cast<_DRV_DEVICE*>(device));
  }

  TempMachineRoot root_;
};

TEST_F(DevicePropertiesDialogTest, ShowsTheSampleDisplayAdapterUntilClosed) {
  // Each build gets its own artifact names, so the three screenshots don't overwrite one another.
  for (const char* generation : {"win2000", "winxp", "vista"}) {
    AutomatedDialog dialog(std::string("device_properties_geforce_") + generation);
    Open(kGeForce, generation);  // returns only once the automation pressed Close

    auto texts = dialog.Texts();
    ASSERT_FALSE(texts.empty()) << generation;
    EXPECT_EQ(texts[0], "NVIDIA GeForce FX 5200");
    for (const char* shown : {"显示卡", "NVIDIA", "PCI 总线 1、设备 0、功能 0",
                              "PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1\\4&2A5FE4D2&0&0008",
                              "Started, driver loaded, can be disabled (0x0180200A)", "2008-06-23", "6.14.11.7519",
                              "oem9.inf", "nv4_WS_NV3x", "Close"})
      EXPECT_TRUE(Shows(texts, shown)) << shown;
    // Besides the hardware IDs, the last two IDs appear only among the compatible IDs, so both
    // lists must be on the dialog.
    for (const char* id : {"PCI\\VEN_10DE&DEV_0322&SUBSYS_00000000&REV_A1", "PCI\\VEN_10DE&DEV_0322&CC_0300",
                           "PCI\\VEN_10DE&CC_030000", "PCI\\CC_0300"})
      EXPECT_TRUE(Shows(texts, id)) << id;
    // More than 400×300 shows the screenshot is of the whole sheet, not an empty or tiny window.
    PngSize size = ReadPngSize(dialog.screenshot());
    EXPECT_GT(size.width, 400u) << generation;
    EXPECT_GT(size.height, 300u) << generation;
  }
}

TEST_F(DevicePropertiesDialogTest, DeviceWithoutDriverShowsItsProblem) {
  AutomatedDialog dialog("device_properties_no_driver");
  Open(kModem);
  auto texts = dialog.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "PCI Simple Communications Controller");
  EXPECT_TRUE(Shows(texts, "No driver is installed for this device."));
  EXPECT_TRUE(Shows(texts, "The drivers for this device are not installed. (Code 28)"));
  // Only the height is checked: it is enough to show that a PNG screenshot was written.
  EXPECT_GT(ReadPngSize(dialog.screenshot()).height, 0u);
}

TEST_F(DevicePropertiesDialogTest, LongIdListsScrollInsteadOfStretchingTheDialog) {
  // The same `count` IDs fill both lists. PIDs run from 1000 to 1000+count−1, so 80 IDs end at
  // PID_1079, which the last check looks for. Each '&' is written as &amp; because the database is
  // XML.
  auto device = [](const char* id, int count) {
    std::string ids;
    for (int i = 0; i < count; ++i)
      ids += "<String>USB\\VID_1234&amp;PID_" + std::to_string(1000 + i) + "&amp;REV_0100&amp;MI_00</String>";
    return std::string("<Device id=\"") + id + "\" status=\"0x0180200A\"><DeviceDesc>Hub " + id +
           "</DeviceDesc><HardwareID>" + ids + "</HardwareID><CompatibleIDs>" + ids + "</CompatibleIDs></Device>";
  };
  WriteDatabase(root_, device("USB\\EIGHT", 8) + device("USB\\EIGHTY", 80));

  // Each AutomatedDialog is made just before its Open, so the environment points at its own files
  // while that dialog runs.
  AutomatedDialog eight("device_properties_ids_8");
  Open(u"USB\\EIGHT");
  PngSize eightSize = ReadPngSize(eight.screenshot());
  AutomatedDialog eighty("device_properties_ids_80");
  Open(u"USB\\EIGHTY");
  PngSize eightySize = ReadPngSize(eighty.screenshot());

  ASSERT_GT(eightSize.height, 0u);
  // Equal sizes for 8 and 80 IDs mean the longer lists scroll instead of enlarging the dialog.
  EXPECT_EQ(eightySize.height, eightSize.height);
  EXPECT_EQ(eightySize.width, eightSize.width);
  // Every ID is there to scroll to.
  auto texts = eighty.Texts();
  // This is a substring search, since a shown line may hold the whole ID.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("PID_1079&REV_0100&MI_00") != std::string::npos;
  }));
}

TEST_F(DevicePropertiesDialogTest, NullRecordReturnsAtOnce) {
  TessalLibrary library;
  ASSERT_TRUE(library.loaded()) << library.error();
  // This uses the default build. Only a prompt return lets the test finish.
  library.OpenDevicePropertiesPage(platform::kNoWindow, nullptr);  // no automation: a dialog would never close
}

struct ChildResult {
  // The exit code stays −1 when the pipe or spawn fails, or when the child was killed rather than
  // exiting.
  int exitCode = -1;
  bool timedOut = false;
  std::string output;  // standard output and error together
};

// Runs the opener program with DISPLAY and WAYLAND_DISPLAY replaced, and kills
// it when it has not returned in time (a dialog shown without automation).
ChildResult RunOpener(const std::string& library, const std::string& id, const char* display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    // The child sees no display or automation setting from this process, only the display passed
    // in. A null `display` leaves DISPLAY unset, which the "no display" case needs.
    if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("VANTRO_AUTOMATION_")) continue;
    env.emplace_back(v);
  }
  if (display) env.push_back(std::string("DISPLAY=") + display);
  // The cases look for the library's reason and "returned" in the child's output, which this
  // variable is set for.
  env.push_back("VANTRO_DEBUG_OUTPUT=1");
  std::vector<char*> envp;
  // The pointers refer into `env` and `args`, which must outlive posix_spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {VANTRO_OPENER, library, id};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  ChildResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both standard output and standard error go to the pipe, so `output` holds both.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed so read sees end-of-file once the child closes its copies.
  // Otherwise the loop would wait until the deadline even after a normal exit.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return result;
  }
  // The 30 seconds cover the whole run, not each read. `left` is recomputed on every pass.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    // poll returns 0 on timeout and a negative value on error. Both count as a timeout, and the
    // child is killed.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    char buffer[512];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    // A read of zero means the child closed its output, normally by exiting.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // waitpid reaps the child in every path. After SIGKILL, WIFEXITED is false and exitCode stays
  // −1.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// No dialog can be shown: the call comes back at once and says why.
TEST_F(DevicePropertiesDialogTest, ReturnsAtOnceAndSaysWhyWhenNothingCanBeShown) {
  std::string geforce = U8(kGeForce);
  std::string library = std::string(VANTRO_PROGRAM_DIR) + "/winxp/libtessal.so";
  // A program folder holding the device library but not the device manager's.
  std::filesystem::path lonely = root_.path() / "program";
  std::filesystem::create_directories(lonely / "winxp");
  std::filesystem::copy_file(library, lonely / "winxp/libtessal.so");
  struct Case {
    std::string library;
    std::string id;
    const char* display;
    const char* why;
  } cases[] = {
      {library, geforce, nullptr, "device manager: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {library, geforce, ":9999", "device manager: the display :9999 could not be opened"},
      {library, "PCI\\VEN_FFFF&DEV_0000\\GONE", Display().name().c_str(),
       "device manager: no device with the instance ID \"PCI\\VEN_FFFF&DEV_0000\\GONE\""},
      {(lonely / "winxp/libtessal.so").string(), geforce, Display().name().c_str(),
       "OpenDevicePropertiesPage: the device manager library can't be loaded"},
  };
  for (const auto& c : cases) {
    ChildResult r = RunOpener(c.library, c.id, c.display);
    EXPECT_FALSE(r.timedOut) << c.why;
    // In every case the opener must exit normally, print the reason, and report that the call
    // returned.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(c.why), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("returned"), std::string::npos) << r.output;
  }
}

}  // namespace
