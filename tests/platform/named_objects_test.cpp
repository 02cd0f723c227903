// Named sections, named mutexes and the locale comparison.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/locale_compare.h"
#include "platform/named_mutex.h"
#include "platform/shared_section.h"
#include "tests/support/temp_root.h"

namespace {

using platform::NamedMutex;
using platform::SharedSection;
using testing_support::TempMachineRoot;

constexpr char kName[] = "Global\\{CA17FA7E-A007-4685-B920-A48341C926FB}";

TEST(SharedSectionTest, MadeOnceThenOpenedWithItsContent) {
  TempMachineRoot root;
  auto first = SharedSection::CreateOrOpen(kName, 408);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->created());
  const auto file = root.path() / "run" / "{CA17FA7E-A007-4685-B920-A48341C926FB}.section";
  EXPECT_EQ(std::filesystem::file_size(file), 408u);
  // Mode 0666 lets every user read and write the section file.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0666));
  // No terminator is copied, so only these six bytes are checked later.
  std::memcpy(first->data(), "shared", 6);

  auto second = SharedSection::CreateOrOpen(kName, 408);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->created());
  EXPECT_EQ(std::memcmp(second->data(), "shared", 6), 0);
  // A write through the second mapping shows at once in the first, so both map the same bytes and
  // not copies.
  static_cast<char*>(second->data())[0] = 'S';
  EXPECT_EQ(static_cast<char*>(first->data())[0], 'S');
  first.reset();
  second.reset();
  // The record outlives its holders: it is a file.
  auto third = SharedSection::CreateOrOpen("Local\\{CA17FA7E-A007-4685-B920-A48341C926FB}", 100);
  ASSERT_TRUE(third);
  EXPECT_EQ(std::memcmp(third->data(), "Shared", 6), 0);
}

TEST(SharedSectionTest, UnusableNamesAndShortFilesAreRefused) {
  TempMachineRoot root;
  for (const char* name : {"", "Global\\", "..", "a/b", "Global\\a\\b"}) {
    std::string problem;
    // Each refusal must also fill in the reason, since the problem text may not stay empty.
    EXPECT_FALSE(SharedSection::CreateOrOpen(name, 8, &problem)) << name;
    EXPECT_FALSE(problem.empty());
  }
  root.WriteFile("run/short.section", "abc");
  std::string problem;
  // A file shorter than the asked size is refused rather than grown, as the reason names the
  // expected 408 bytes.
  EXPECT_FALSE(SharedSection::CreateOrOpen("short", 408, &problem));
  EXPECT_NE(problem.find("not a section of 408 bytes"), std::string::npos) << problem;
  std::filesystem::create_directory(root.path() / "run" / "folder.section");
  // A folder in the place of the file is refused as well, not taken for an existing section.
  EXPECT_FALSE(SharedSection::CreateOrOpen("folder", 8));
}

TEST(SharedSectionTest, RacingCreatorsGetOneSection) {
  TempMachineRoot root;
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<SharedSection>> sections(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&sections, i] { sections[i] = SharedSection::CreateOrOpen("race", 4096); });
  for (auto& t : threads) t.join();
  int created = 0;
  for (auto& s : sections) {
    ASSERT_TRUE(s);
    created += s->created() ? 1 : 0;
  }
  // Of eight racing callers, exactly one may report that it made the section, and all of them must
  // come back valid.
  EXPECT_EQ(created, 1);
  static_cast<char*>(sections[0]->data())[4095] = 'x';
  for (auto& s : sections) EXPECT_EQ(static_cast<char*>(s->data())[4095], 'x');
  // No temporaries are left beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path() / "run")) ++files;
  // The single entry counted is the race section itself.
  EXPECT_EQ(files, 1u);
}

TEST(NamedMutexTest, OwnersTakeTurnsAcrossObjectsAndThreads) {
  TempMachineRoot root;
  NamedMutex first("Global\\MLOGhalcor.log");
  NamedMutex second("Global\\MLOGhalcor.log");
  ASSERT_TRUE(first.valid());
  ASSERT_TRUE(second.valid());
  // The mutex keeps a file under run named after the part past the prefix, with .mutex added.
  EXPECT_TRUE(std::filesystem::exists(root.path() / "run" / "MLOGhalcor.log.mutex"));

  ASSERT_TRUE(first.Wait());
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    EXPECT_TRUE(second.Wait());
    acquired = true;
    second.Release();
  });
  // The 50 ms pause gives the waiter time to reach Wait; if it had not blocked, acquired would
  // already be true.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  first.Release();
  waiter.join();
  EXPECT_TRUE(acquired.load());

  // One object shared by threads excludes them as well.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(first.Wait());
        ++counter;
        first.Release();
      }
    });
  for (auto& t : threads) t.join();
  // Four threads of 1000 increments reach 4000 only if no increment overlapped another while
  // sharing the object first.
  EXPECT_EQ(counter, 4000);

  // Each name is tried on a temporary object that is built and destroyed within the expression.
  for (const char* name : {"", "Global\\", "a/b", ".."}) EXPECT_FALSE(NamedMutex(name).valid()) << name;
}

TEST(LocaleCompareTest, OrdersByTheUserLocale) {
  // The locale is taken at the first comparison; in the C locale the order
  // is that of code points, case sensitive.
  setenv("LC_ALL", "C", 1);
  // In code points 'B' is 0x42 and 'a' is 0x61, so B sorts first even though it is a capital.
  EXPECT_LT(platform::CompareStringUserLocale(u"B", u"a"), 0);
  EXPECT_GT(platform::CompareStringUserLocale(u"b", u"B"), 0);
  EXPECT_EQ(platform::CompareStringUserLocale(u"same", u"same"), 0);
  EXPECT_LT(platform::CompareStringUserLocale(u"", u"a"), 0);
  // The emoji is stored as a surrogate pair whose units are far above 'z' (0x7A), so z sorts
  // first.
  EXPECT_LT(platform::CompareStringUserLocale(u"z", u"\U0001F600"), 0);
  // The text stops at the embedded NUL, so "a\0b" of length 3 compares equal to "a".
  EXPECT_EQ(platform::CompareStringUserLocale(std::u16string_view(u"a\0b", 3), u"a"), 0);
}

}  // namespace
