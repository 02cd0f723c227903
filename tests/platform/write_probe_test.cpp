// The folder write probe and the browser's protected-mode stand-in.
#include "platform/write_probe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/browser_protected_mode.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;

// This is the probe's file name; the cases below put a file, a link or a folder of this same name
// in its way.
constexpr char kProbe[] = "ttttttttttttttttttttt.txt";

// Lists the names directly inside a folder, so a case can check that the probe left the folder's
// entries as they were.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(WriteProbeTest, WritableFolderKeepsNothingAndWhatIsThereStays) {
  TempMachineRoot root;
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& folder);
  } cases[] = {
      {"empty folder", [](const fs::path&) {}},
      {"a file of the probe's name (the person's own)",
       [](const fs::path& f) { std::ofstream(f / kProbe, std::ios::binary) << "keep me"; }},
      {"a dangling link of the probe's name", [](const fs::path& f) { fs::create_symlink(f / "nowhere", f / kProbe); }},
      {"a folder of the probe's name", [](const fs::path& f) { fs::create_directory(f / kProbe); }},
  };
  int n = 0;
  // Each case gets its own folder, numbered by n, so what one case leaves behind cannot affect the
  // next.
  for (const auto& c : cases) {
    fs::path folder = root.path() / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    c.prepare(folder);
    auto before = Entries(folder);
    // Only a regular file has bytes to keep; for the link and folder cases keptBytes stays empty,
    // and the content check below is skipped.
    std::string keptBytes = fs::is_regular_file(folder / kProbe) ? ReadFile(folder / kProbe) : "";

    auto outcome = platform::ProbeFolderWrite(folder, kProbe);
    EXPECT_TRUE(outcome.writable) << c.what << ": " << platform::Utf16ToUtf8(outcome.reason);
    EXPECT_TRUE(outcome.reason.empty()) << c.what;
    // A writable result must come with an empty reason and the same set of names afterward,
    // whatever stood in the probe's place.
    EXPECT_EQ(Entries(folder), before) << c.what;
    if (!keptBytes.empty()) {
      EXPECT_EQ(ReadFile(folder / kProbe), keptBytes) << c.what;
    }
  }
}

TEST(WriteProbeTest, FoldersNoFileCanBeCreatedInAreNotWritable) {
  TempMachineRoot root;
  fs::path file = root.path() / "plain.txt";
  std::ofstream(file) << "x";
  struct Case {
    const char* what;
    fs::path folder;
    const char* reason;  // part of the reason given
  } cases[] = {
      // /proc refuses new files to every user, root included: a read-only
      // medium that any test machine has.
      {"a read-only file system", "/proc", "/proc/ttttttttttttttttttttt.txt can't be created: "},
      {"a file in the folder's place", file, "Not a directory"},
      {"a folder that does not exist", root.path() / "gone", "No such file or directory"},
  };
  // Each failing case is matched on one fragment of the reason: /proc on the message naming the
  // probe path, the others on the system error text.
  for (const auto& c : cases) {
    auto outcome = platform::ProbeFolderWrite(c.folder, kProbe);
    EXPECT_FALSE(outcome.writable) << c.what;
    EXPECT_NE(platform::Utf16ToUtf8(outcome.reason).find(c.reason), std::string::npos)
        << c.what << ": " << platform::Utf16ToUtf8(outcome.reason);
  }
  EXPECT_FALSE(fs::exists("/proc/ttttttttttttttttttttt.txt"));
}

TEST(WriteProbeTest, FolderWithoutWritePermission) {
  TempMachineRoot root;
  // The root gets 755 so that, when the test runs as root, the "nobody" child can still reach the
  // locked folder inside it.
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::path folder = root.path() / "locked";
  fs::create_directories(folder);
  // With 555 on the folder, anyone can list and enter it, but only root can create a file in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root writes whatever the permissions say: as root, the probe runs in a
  // child that has become the unprivileged user "nobody" (65534).
  if (geteuid() != 0) {
    auto outcome = platform::ProbeFolderWrite(folder, kProbe);
    EXPECT_FALSE(outcome.writable);
    EXPECT_NE(platform::Utf16ToUtf8(outcome.reason).find("Permission denied"), std::string::npos);
  } else {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is dropped before the user, because after setuid the process can no longer
      // change its group; exit code 3 marks a failed drop.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      auto outcome = platform::ProbeFolderWrite(folder, kProbe);
      if (outcome.writable) _exit(1);
      // The child reports only through its exit status, and _exit keeps the forked copy from
      // running exit handlers or destructors inherited from the parent.
      _exit(platform::Utf16ToUtf8(outcome.reason).find("Permission denied") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: writable, 2: another reason, 3: could not become nobody";
  }
  // In both branches, the refused probe must leave the folder empty.
  EXPECT_TRUE(fs::is_empty(folder));
  fs::permissions(folder, fs::perms::owner_all);
}

TEST(BrowserProtectedModeTest, TheRegistryValueStandsForTheBrowsersAnswer) {
  struct Case {
    const char* value;  // the .reg line, or empty for none
    bool loaded;
    int32_t status;
    int32_t protectedMode;
  } cases[] = {
      {"", false, 0, 0},
      {"\"BrowserProtectedMode\"=dword:00000001", true, 0, 1},
      {"\"BrowserProtectedMode\"=dword:00000000", true, 0, 0},
      {"\"BrowserProtectedMode\"=dword:00000007", true, 0, 7},
      {"\"BrowserProtectedMode\"=\"1\"", true, static_cast<int32_t>(0x80004005u), 0},
  };
  for (const auto& c : cases) {
    TempMachineRoot root;
    // Each case writes a .reg text with the key line and either one value line or an empty one, in
    // a fresh root, so no value carries over.
    root.WriteRegistry(std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n") + c.value + "\r\n");
    auto answer = platform::QueryBrowserProtectedMode();
    // With no value there is no answer at all; a dword gives status 0 and its number unchanged,
    // even 7, while a string value gives a nonzero status and mode 0.
    ASSERT_EQ(answer.has_value(), c.loaded) << c.value;
    if (!answer) continue;
    EXPECT_EQ(answer->status, c.status) << c.value;
    EXPECT_EQ(answer->protectedMode, c.protectedMode) << c.value;
  }
}

}  // namespace
