/*
 * Tests for the platform's whole-file write and read, the temporaries a write leaves in the target
 * folder, and the file lock. A whole write replaces its target by renaming a temporary named
 * "<name>.tmp<pid>.<n>" over it. Any later write in the same folder removes the temporaries of
 * processes that have ended. The tests check that readers only ever see a complete old or new
 * file, that no temporaries pile up, and that the lock serialises read-modify-write cycles across
 * threads.
 */
#include "platform/atomic_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_root.h"

namespace {

using testing_support::TempMachineRoot;

TEST(AtomicFileTest, WholeWriteReplacesAndLeavesNoTemporaries) {
  TempMachineRoot root;
  auto file = root.path() / "index.ini";
  ASSERT_TRUE(platform::WriteFileWhole(file, "first"));
  ASSERT_TRUE(platform::WriteFileWhole(file, "second"));
  std::string text;
  ASSERT_TRUE(platform::ReadFileWhole(file, text));
  EXPECT_EQ(text, "second");
  int entries = 0;
  // The bool comparison adds 1 for every entry other than the target, so any temporary left beside
  // it makes the count non-zero.
  for (const auto& e : std::filesystem::directory_iterator(root.path())) entries += e.path() != file;
  EXPECT_EQ(entries, 0);
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFile) {
  TempMachineRoot root;
  auto file = root.path() / "missing-folder" / "x.ini";
  // The parent folder does not exist, so the write must fail without creating the file or the
  // folder.
  EXPECT_FALSE(platform::WriteFileWhole(file, "data"));
  std::string text;
  EXPECT_FALSE(platform::ReadFileWhole(file, text));
}

// The id of a process that has ended (and been reaped).
pid_t EndedProcessId() {
  // The child exits at once and is reaped before its id is returned, so the id belongs to no
  // running process that could still rename a temporary.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Only file names are collected, without paths, so a test can compare a folder's contents against
// a literal set.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Only the exact form "<base>.tmp<digits>.<digits>" with a non-empty base yields an owner. The
// owner comes from the last ".tmp", so "a.tmp.tmp9.1" gives 9. A zero pid, a pid too large for
// pid_t, a missing or non-numeric part, or any trailing text all give 0.
TEST(AtomicFileTest, TemporaryNamesAreRecognised) {
  struct Case {
    const char* name;
    pid_t owner;
  } cases[] = {
      {"vantroconf.ini.tmp4242.0", 4242},
      {"DeviceDetail.xml.tmp17.123", 17},
      {"a.tmp.tmp9.1", 9},
      {"report.tmp.txt", 0},
      {"x.tmp12", 0},
      {"x.tmp12.", 0},
      {"x.tmpab.1", 0},
      {"x.tmp12.1.bak", 0},
      {".tmp12.1", 0},
      {"x.tmp0.1", 0},
      {"x.tmp99999999999.1", 0},
  };
  // The case name is streamed into the failure message so a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(platform::TemporaryOwner(c.name), c.owner) << c.name;
}

TEST(AtomicFileTest, NextWriteInTheFolderRemovesTemporariesOfEndedProcesses) {
  TempMachineRoot root;
  // The real ended pid is used rather than a made-up one, so the cleanup sees a process that is
  // truly gone. The running test process and its parent stand for writers that are still alive.
  const std::string ended = std::to_string(EndedProcessId());
  const std::string self = std::to_string(getpid());
  const std::string parent = std::to_string(getppid());
  struct Case {
    std::string name;
    bool kept;
  } cases[] = {
      {"vantroconf.ini.tmp" + ended + ".0", false},
      {"DeviceDetail.xml.tmp" + ended + ".7", false},
      // A writer that still runs may be about to rename its temporary.
      {"vantroconf.ini.tmp" + self + ".3", true},
      {"registry.reg.tmp" + parent + ".1", true},
      // Look-alikes are somebody's files.
      {"notes.tmp" + ended, true},
      {"notes.tmp" + ended + ".1.bak", true},
      {"notes.tmp.txt", true},
  };
  // The test itself creates these files, so none of them is the temporary of the write below.
  for (const auto& c : cases) root.WriteFile(c.name, "partial");
  // This temporary also belongs to the ended process, but it sits in a sub-folder, and cleanup
  // looks only in the folder being written.
  root.WriteFile("sub/other.ini.tmp" + ended + ".0", "another folder's");

  // The write to index.ini triggers the cleanup of its own folder.
  ASSERT_TRUE(platform::WriteFileWhole(root.path() / "index.ini", "whole"));
  auto names = Names(root.path());
  for (const auto& c : cases) EXPECT_EQ(names.count(c.name), c.kept ? 1u : 0u) << c.name;
  EXPECT_TRUE(std::filesystem::exists(root.path() / "sub" / ("other.ini.tmp" + ended + ".0")));
}

TEST(AtomicFileTest, WriterKilledMidWriteLeavesNothingAfterTheNextWrite) {
  TempMachineRoot root;
  auto file = root.path() / "DeviceDetail.xml";
  // The payload is 16 MiB, so a write is very likely to be in progress when the child is killed.
  // The 300 ms sleep lets several writes start before the kill.
  const std::string big(16 << 20, 'x');
  ASSERT_TRUE(platform::WriteFileWhole(file, big));
  pid_t writer = fork();
  if (writer == 0) {
    // The child loops forever and leaves only through the SIGKILL below, so it never runs the
    // test's later code.
    for (;;) platform::WriteFileWhole(file, big);
  }
  ASSERT_GT(writer, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);

  // A write to a different file in the same folder is enough to remove the killed writer's
  // half-written temporary.
  ASSERT_TRUE(platform::WriteFileWhole(root.path() / "other.ini", "x"));
  EXPECT_EQ(Names(root.path()), (std::set<std::string>{"DeviceDetail.xml", "other.ini"}));
  std::string text;
  ASSERT_TRUE(platform::ReadFileWhole(file, text));
  // The rename never happened for the interrupted write, so the target still holds the last
  // complete 16 MiB.
  EXPECT_EQ(text, big);
}

TEST(AtomicFileTest, LockSerialisesReadModifyWrite) {
  TempMachineRoot root;
  auto file = root.path() / "counter";
  ASSERT_TRUE(platform::WriteFileWhole(file, "0"));
  auto bump = [&] {
    for (int i = 0; i < 100; ++i) {
      // A new lock each iteration makes the read, increment and write one critical section. Four
      // threads of 100 bumps each must end at exactly 400 if no increment is lost.
      platform::FileLock lock(file);
      ASSERT_TRUE(lock.Locked());
      std::string text;
      ASSERT_TRUE(platform::ReadFileWhole(file, text));
      ASSERT_TRUE(platform::WriteFileWhole(file, std::to_string(std::stoi(text) + 1)));
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(bump);
  for (auto& t : threads) t.join();
  std::string text;
  ASSERT_TRUE(platform::ReadFileWhole(file, text));
  EXPECT_EQ(text, "400");
}

}  // namespace
