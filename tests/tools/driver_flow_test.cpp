// The whole driver flow as a person's machine goes through it, with the
// programs of this build: velmor against the reference driver server on a
// copy of the sample machine uploads its device list, fetches the answer,
// downloads the newer drivers, has the installer program (on a private
// virtual display, answered through its automation seam) install them, and
// then backs up and uploads the driver the server asks for, after which the
// server no longer asks for it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::Child;

const fs::path kProgramDir = VANTRO_PROGRAM_DIR;

using Outcome = testing_support::ProgramOutcome;

Outcome Velmor(std::vector<std::string> args) {
  args.insert(args.begin(), (kProgramDir / "velmor").string());
  return testing_support::RunProgram(args, 120s);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) lines.push_back(text.substr(start, end - start));
  return lines;
}

// The keys of the parameter document velmor upload-list prints.
std::vector<std::string> AskedFor(const std::string& document) {
  std::vector<std::string> keys;
  for (size_t at = document.find("<DeviceId>"); at != std::string::npos; at = document.find("<DeviceId>", at + 1))
    keys.push_back(document.substr(at + 10, 32));
  return keys;
}

TEST(DriverFlowTest, NewerDriversAreDownloadedAndInstalledAndAnAskedDriverIsUploaded) {
  testing_support::TempMachineRoot root;
  fs::copy(fs::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop", root.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  testing_support::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  std::string address, problem;
  auto server = testing_support::StartReferenceServer(fs::path(VANTRO_SOURCE_DIR) / "samples/repository", address, problem);
  ASSERT_TRUE(server) << problem;
  root.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=" + address + "\r\n");

  ASSERT_EQ(Velmor({"request", "2", "--async"}).status, 0);
  ASSERT_EQ(Velmor({"request", "3", "--async"}).status, 0);
  Outcome ids = Velmor({"newer", "--ids"});
  ASSERT_EQ(ids.status, 0) << ids.output;
  auto downloads = Lines(ids.output);
  ASSERT_FALSE(downloads.empty());

  // Download: one archive per item, described in drvinfo.ini.
  std::vector<std::string> download = {"request", "5", "--async"}, install = {"request", "7", "--async"},
                           keys = {"drivers"};
  for (const auto& item : downloads) {
    download.insert(download.end(), {"--item", item});
    install.insert(install.end(), {"--item", item.substr(0, 32)});
    keys.push_back(item.substr(0, 32));
  }
  Outcome fetched = Velmor(download);
  ASSERT_EQ(fetched.status, 0) << fetched.output;
  const fs::path folder = root.path() / "Documents/vantroclient/download";
  for (const auto& item : downloads) EXPECT_TRUE(fs::exists(folder / (item.substr(0, 32) + ".zip"))) << item;
  std::string index = testing_support::ReadFile(folder / "drvinfo.ini");
  for (const auto& item : downloads) EXPECT_NE(index.find("[" + item.substr(0, 32) + "]"), std::string::npos);

  // Install: the kernel starts the installer and returns; the installer
  // works through the list and ends with its closing message.
  const fs::path shots = fs::path(VANTRO_ARTIFACT_DIR) / "driver_flow";
  fs::remove_all(shots);
  fs::create_directories(shots);
  setenv("VANTRO_AUTOMATION_SCREENSHOTS", shots.c_str(), 1);
  setenv("VANTRO_AUTOMATION_TEXTS", (shots / "texts.txt").c_str(), 1);
  setenv("VANTRO_AUTOMATION_ANSWERS", "no,no", 1);
  Outcome started = Velmor(install);
  unsetenv("VANTRO_AUTOMATION_SCREENSHOTS");
  unsetenv("VANTRO_AUTOMATION_TEXTS");
  unsetenv("VANTRO_AUTOMATION_ANSWERS");
  ASSERT_EQ(started.output, "exit 0\n");
  std::string texts;
  for (int i = 0; i < 1200 && texts.find("== message") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    texts = testing_support::ReadFile(shots / "texts.txt");
  }
  ASSERT_NE(texts.find("== message"), std::string::npos) << texts;
  EXPECT_NE(texts.find("驱动程序已经安装完成"), std::string::npos) << texts;
  std::this_thread::sleep_for(1s);  // the installer ends after its last answer

  // A fresh snapshot: every downloaded device now has the server's newest version.
  Outcome after = Velmor({"newer"});
  EXPECT_NE(after.output.find("No device has a newer driver"), std::string::npos) << after.output;
  Outcome drivers = Velmor(keys);
  EXPECT_EQ(drivers.status, 0) << drivers.output;

  // Upload: the server asks for the network card's driver; after the upload it does not.
  Outcome asked = Velmor({"upload-list"});
  auto askedKeys = AskedFor(asked.output);
  ASSERT_FALSE(askedKeys.empty()) << asked.output;
  const fs::path param = root.path() / "upload.xml";
  root.WriteFile("upload.xml", asked.output);
  Outcome uploaded = Velmor({"request", "4", "--async", "--param-file", param.string()});
  EXPECT_EQ(uploaded.status, 0) << uploaded.output;
  EXPECT_NE(uploaded.output.find("result 4 0 0 "), std::string::npos) << uploaded.output;
  EXPECT_FALSE(fs::exists(root.path() / "Documents/vantroclient/upload"));  // the archives' folder is removed
  ASSERT_EQ(Velmor({"request", "3", "--async"}).status, 0);
  EXPECT_TRUE(AskedFor(Velmor({"upload-list"}).output).empty());

  server->Terminate();
  EXPECT_EQ(server->Wait(10s), 0) << server->output();
}

// The outside upload: the kernel writes the upload list and starts sendrix,
// which backs up and uploads on its own; the server then holds the driver.
TEST(DriverFlowTest, TheUploadProgramUploadsWhatTheServerAskedFor) {
  testing_support::TempMachineRoot root;
  fs::copy(fs::path(VANTRO_SOURCE_DIR) / "samples/machines/xp-desktop", root.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string address, problem;
  auto server = testing_support::StartReferenceServer(fs::path(VANTRO_SOURCE_DIR) / "samples/repository", address, problem);
  ASSERT_TRUE(server) << problem;
  root.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=" + address + "\r\n");
  ASSERT_EQ(Velmor({"request", "2", "--async"}).status, 0);
  ASSERT_EQ(Velmor({"request", "3", "--async"}).status, 0);
  auto asked = AskedFor(Velmor({"upload-list"}).output);
  ASSERT_FALSE(asked.empty());

  // sendrix shares velmor's output: its line per device may follow.
  Outcome started = Velmor({"upload-extern"});
  EXPECT_EQ(started.output.rfind("exit 0\n", 0), 0u) << started.output;
  std::string list = testing_support::ReadFile(root.path() / "Documents/vantroclient/uptemp/upload.ini");
  for (const auto& key : asked) EXPECT_NE(list.find("[" + key + "]\r\ndesc="), std::string::npos) << list;

  // sendrix runs on its own; the server stops asking once it has uploaded.
  bool held = false;
  for (int i = 0; i < 100 && !held; ++i) {
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(Velmor({"request", "3", "--async"}).status, 0);
    held = AskedFor(Velmor({"upload-list"}).output).empty();
  }
  EXPECT_TRUE(held);

  // Its command line: the list after "-f", checked before anything else.
  Child noList({(kProgramDir / "sendrix").string()});
  EXPECT_EQ(noList.Wait(30s), 2);
  EXPECT_NE(noList.output().find("the upload list is missing"), std::string::npos) << noList.output();
  Child missing({(kProgramDir / "sendrix").string(), "-f/nonexistent/upload.ini"});
  EXPECT_EQ(missing.Wait(30s), 2);
  EXPECT_NE(missing.output().find("can't read the upload list"), std::string::npos) << missing.output();

  server->Terminate();
  EXPECT_EQ(server->Wait(10s), 0) << server->output();
}

}  // namespace
