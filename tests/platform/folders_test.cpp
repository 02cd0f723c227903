/*
 * Checks where the known folders resolve: below the machine root chosen for the test, or nowhere
 * when that root is unusable, with a readable problem when Documents can't exist below a good
 * root. Also checks the executable and module folders and the conversion of paths to and from
 * UTF-16.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/machine_root.h"
#include "tests/support/temp_root.h"

namespace {

using testing_support::TempMachineRoot;

TEST(FoldersTest, KnownFoldersLiveBelowTheMachineRootAndAreCreated) {
  TempMachineRoot root;
  EXPECT_EQ(platform::MachineRoot(), root.path());
  EXPECT_EQ(platform::CommonDocumentsFolder(), root.path() / "Documents");
  EXPECT_EQ(platform::WindowsFolder(), root.path() / "Windows");
  EXPECT_EQ(platform::TempFolder(), root.path() / "Temp");
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "Documents"));
}

TEST(FoldersTest, UnusableRootGivesNoFolder) {
  TempMachineRoot root;
  root.WriteFile("blocker", "a file, not a folder");
  // Pointing the root at a plain file leaves no machine root at all, so the lookup below has no
  // folder and also no problem to report.
  setenv("VANTRO_ROOT", (root.path() / "blocker").c_str(), 1);
  EXPECT_FALSE(platform::CommonDocumentsFolder().has_value());
  // No machine root: the folder can't be found, which is no fault of a root.
  EXPECT_EQ(platform::LookUpCommonDocumentsFolder().problem, "");
}

TEST(FoldersTest, DocumentsThatCantBeMadeBelowARootAreAProblemNotAMiss) {
  struct Case {
    const char* what;
    void (*block)(const TempMachineRoot&);
    const char* says;
  } cases[] = {
      {"a file in its place", [](const TempMachineRoot& r) { r.WriteFile("Documents", "a file"); }, "is not a folder"},
      {"a link to a drive that has gone",
       [](const TempMachineRoot& r) { std::filesystem::create_directory_symlink(r.path() / "gone" / "docs", r.path() / "Documents"); },
       "can't be created"},
  };
  for (const auto& c : cases) {
    TempMachineRoot root;
    // Each case spoils the Documents name before the first lookup is made below this root.
    c.block(root);
    auto lookup = platform::LookUpCommonDocumentsFolder();
    EXPECT_FALSE(lookup.folder.has_value()) << c.what;
    // The problem text must contain the full path that failed, not just the folder's name.
    EXPECT_NE(lookup.problem.find((root.path() / "Documents").string()), std::string::npos) << lookup.problem;
    EXPECT_NE(lookup.problem.find(c.says), std::string::npos) << c.what << ": " << lookup.problem;
  }
}

TEST(FoldersTest, ExecutableAndModuleFolders) {
  auto exe = platform::ExecutableFolder();
  EXPECT_TRUE(std::filesystem::exists(exe / "platform_tests"));
  // A static's address lies inside the test executable, so the module that holds it lives in the
  // executable's folder.
  static int marker;
  EXPECT_EQ(platform::ModuleFolder(&marker), exe);
}

TEST(FoldersTest, PathsCrossAsUtf16) {
  // The UTF-8 bytes here and the UTF-16 units below encode the same characters, so the conversion
  // is checked in both directions.
  std::filesystem::path p = "/tmp/\xe8\xae\xbe\xe5\xa4\x87/x";
  EXPECT_EQ(platform::PathToUtf16(p), u"/tmp/\u8bbe\u5907/x");
  EXPECT_EQ(platform::PathFromUtf16(u"/tmp/\u8bbe\u5907/x"), p);
}

}  // namespace
