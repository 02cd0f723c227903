#include "platform/atomic_file.h"

#include <gtest/gtest.h>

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
  for (const auto& e : std::filesystem::directory_iterator(root.path())) entries += e.path() != file;
  EXPECT_EQ(entries, 0);
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFile) {
  TempMachineRoot root;
  auto file = root.path() / "missing-folder" / "x.ini";
  EXPECT_FALSE(platform::WriteFileWhole(file, "data"));
  std::string text;
  EXPECT_FALSE(platform::ReadFileWhole(file, text));
}

TEST(AtomicFileTest, LockSerialisesReadModifyWrite) {
  TempMachineRoot root;
  auto file = root.path() / "counter";
  ASSERT_TRUE(platform::WriteFileWhole(file, "0"));
  auto bump = [&] {
    for (int i = 0; i < 100; ++i) {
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
