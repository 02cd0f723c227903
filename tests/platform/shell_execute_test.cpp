// Program starts through the shell stand-in: the parameter text arrives whole,
// failures are told apart, and the started program is nobody's child to reap.
#include "platform/shell_execute.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = *platform::CreateUniqueTemporaryFolder("shell-execute-test");
    program_ = folder_ / "program with blanks";
    std::ofstream(program_) << "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$(pwd)\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n";
    chmod(program_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Output() const {
    auto out = fs::path(program_.string() + ".out");
    for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_, program_;
};

TEST_F(ShellExecuteTest, TheParameterTextArrivesWholeAsOneArgument) {
  EXPECT_GT(platform::ShellExecute(u"open", program_, u" -f/a  b/install list.ini", folder_), 32);
  EXPECT_EQ(Output(), "1| -f/a  b/install list.ini|" + folder_.string());
  // Handed to the system at once: the caller has no child left to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ShellExecuteTest, NoParametersMeansNoArgument) {
  EXPECT_GT(platform::ShellExecute(u"", program_, u""), 32);
  EXPECT_EQ(Output().substr(0, 2), "0|");
}

TEST_F(ShellExecuteTest, FailuresAreToldApart) {
  EXPECT_EQ(platform::ShellExecute(u"open", folder_ / "missing", u""), platform::kShellFileNotFound);
  EXPECT_EQ(platform::ShellExecute(u"open", folder_, u""), platform::kShellAccessDenied);  // a folder
  chmod(program_.c_str(), 0644);
  EXPECT_EQ(platform::ShellExecute(u"open", program_, u""), platform::kShellAccessDenied);
  chmod(program_.c_str(), 0755);
  EXPECT_LE(platform::ShellExecute(u"runas", program_, u""), 32);
  EXPECT_LE(platform::ShellExecute(u"open", program_, u"", folder_ / "no such folder"), 32);
}

}  // namespace

namespace {

// Starting a downloaded file and waiting for it, as the update client does.
TEST(ShellExecuteExTest, DownloadedFileRunsAndIsWaitedFor) {
  auto folder = *platform::CreateUniqueTemporaryFolder("shell-execute-ex-test");
  auto installer = folder / "setup.sh";
  std::ofstream(installer) << "#!/bin/sh\nsleep 0.2\necho done > \"$0.out\"\nexit 3\n";
  chmod(installer.c_str(), 0644);  // as a download leaves it
  platform::ShellProcess process;
  ASSERT_EQ(platform::ShellExecuteEx(installer, u"", process), platform::kShellStarted);
  ASSERT_TRUE(process.valid());
  EXPECT_EQ(process.Wait(), 3);
  EXPECT_TRUE(fs::exists(folder / "setup.sh.out"));  // it had ended when the wait returned
  EXPECT_FALSE(process.valid());

  struct Case {
    const char* name;
    std::string content;  // empty: no file
    long result;
  } cases[] = {{"missing", "", platform::kShellFileNotFound}, {"not a program", "plain text\n", platform::kShellAccessDenied}};
  for (const auto& c : cases) {
    auto file = folder / c.name;
    if (!c.content.empty()) std::ofstream(file) << c.content;
    platform::ShellProcess none;
    EXPECT_EQ(platform::ShellExecuteEx(file, u"", none), c.result) << c.name;
    EXPECT_FALSE(none.valid());
  }
  fs::remove_all(folder);
}

}  // namespace
