// The kernel's two program starts, with stand-in programs in a program
// folder of the test's own: the install request hands "install.ini" to the
// installer program, and the outside upload writes "uptemp/upload.ini" and
// hands it to the upload program. Each stand-in writes the parameter text
// it was given into a file beside it.
#include "kernel/drv_proxy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <pugixml.hpp>

#include "kernel/kernel_config.h"
#include "kernel/kernel_shared.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempMachineRoot;
namespace fs = std::filesystem;

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

fs::path gPrograms;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A program folder holding the build's libraries and data, with stand-ins
// for the installer and the upload program.
class MachineWithStandInPrograms : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TempMachineRoot>();
    kernel_testing::CopySampleMachine(*root_);
    gPrograms = root_->path() / "programs";
    fs::create_directories(gPrograms);
    for (const auto& entry : fs::directory_iterator(kernel_testing::ProgramDir())) {
      auto name = entry.path().filename();
      if (name != "fenwy" && name != "sendrix") fs::create_symlink(entry.path(), gPrograms / name);
    }
    platform::RegSetValue(velmor::kControlClassKey, u"",
                          platform::RegValue::FromString(platform::PathToUtf16(gPrograms / "liblunet.so")));
    for (const char* name : {"fenwy", "sendrix"}) WriteStandIn(name);
  }
  void TearDown() override { root_.reset(); }

  static void WriteStandIn(const char* name) {
    auto path = gPrograms / name;
    WriteText(path, std::string("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n"));
    chmod(path.c_str(), 0755);
  }

 private:
  std::unique_ptr<TempMachineRoot> root_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MachineWithStandInPrograms);

// What the stand-in `name` was started with; nothing after a few seconds.
std::optional<std::string> StartedWith(const char* name) {
  auto args = gPrograms / (std::string(name) + ".args");
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(args)) {
      std::string text = ReadFile(args);
      fs::remove(args);
      return text;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(proxy_.InitProxy(), 1); }
  void TearDown() override { proxy_.UnintProxy(); }

  static velmor::CDeviceStore& Store() { return *velmor::KernelShared::Get().store(); }
  static fs::path Working(const char* name) { return velmor::CKernelConfig::Get().workingFolder / name; }
  static std::string KeyOf(std::u16string_view part) {
    for (const auto& [key, entry] : Store().devices())
      if (std::u16string_view(entry.record->DeviceId).find(part) != std::u16string_view::npos) return U8(key);
    ADD_FAILURE() << "no device " << U8(part);
    return {};
  }

  CDrvProxy proxy_;
};

TEST_F(ProgramStartTest, InstallRequestWritesTheListAndStartsTheInstallerOnItsWholePath) {
  const std::string nic = KeyOf(u"VEN_10EC&DEV_8139");
  auto folder = Working("down  load with blanks");
  fs::create_directories(folder);
  // A list left from before, read-only, is replaced whole.
  WriteText(folder / "install.ini", "[OLD]\r\ndesc=old\r\n");
  chmod((folder / "install.ini").c_str(), 0444);

  std::string param = "<r><param path=\"" + folder.string() + "\"><DeviceId>" + nic + "</DeviceId><DeviceId>" +
                      std::string(32, 'F') + "</DeviceId></param></r>";
  std::u16string wide = platform::Utf8ToUtf16(param);
  EXPECT_EQ(proxy_.HttpRequest(7, 1, wide.c_str()), 0u);
  EXPECT_EQ(StartedWith("fenwy"), " -f" + (folder / "install.ini").string());
  std::string list = ReadFile(folder / "install.ini");
  EXPECT_EQ(list.find("OLD"), std::string::npos);
  EXPECT_EQ(list.find(std::string(32, 'F')), std::string::npos);
  EXPECT_EQ(list.rfind("[" + nic + "]\r\ndesc=Realtek", 0), 0u) << list;

  // Started again while the first is still filed: it has finished its work.
  EXPECT_EQ(proxy_.HttpRequest(7, 0, wide.c_str()), 0u);
  EXPECT_TRUE(StartedWith("fenwy"));
}

TEST_F(ProgramStartTest, MissingProgramsAreReportedAfterTheirListsAreWritten) {
  fs::rename(gPrograms / "fenwy", gPrograms / "fenwy.away");
  fs::rename(gPrograms / "sendrix", gPrograms / "sendrix.away");
  const std::string nic = KeyOf(u"VEN_10EC&DEV_8139");
  std::u16string param = platform::Utf8ToUtf16("<r><param><DeviceId>" + nic + "</DeviceId></param></r>");
  fs::create_directories(Working("download"));
  EXPECT_EQ(proxy_.HttpRequest(7, 0, param.c_str()), 208u);
  EXPECT_NE(ReadFile(Working("download") / "install.ini").find(nic), std::string::npos);
  EXPECT_EQ(proxy_.UploadUseExternProcess(), 208u);
  EXPECT_TRUE(fs::exists(Working("uptemp")));
  fs::rename(gPrograms / "fenwy.away", gPrograms / "fenwy");
  fs::rename(gPrograms / "sendrix.away", gPrograms / "sendrix");

  // A program that can't be run is not started either.
  chmod((gPrograms / "sendrix").c_str(), 0644);
  EXPECT_EQ(proxy_.UploadUseExternProcess(), 208u);
  chmod((gPrograms / "sendrix").c_str(), 0755);
}

TEST_F(ProgramStartTest, OutsideUploadListsWhatTheServerAsksForAndKeepsOlderSections) {
  auto list = Working("uptemp") / "upload.ini";
  fs::create_directories(list.parent_path());
  WriteText(list, "[EARLIER]\r\ndesc=from before\r\n");

  // No server data: no device to upload, the program starts all the same.
  EXPECT_EQ(proxy_.UploadUseExternProcess(), 0u);
  EXPECT_EQ(StartedWith("sendrix"), "-f" + list.string());
  EXPECT_EQ(ReadFile(list), "[EARLIER]\r\ndesc=from before\r\n");

  // The server knows the NIC's installed driver but lacks its package.
  const std::string nic = KeyOf(u"VEN_10EC&DEV_8139");
  const _DRV_DRIVER& driver = *Store().FindDevice(platform::Utf8ToUtf16(nic))->record->Driver;
  pugi::xml_document answer;
  auto item = answer.append_child("ORLN").append_child("DeviceList").append_child("Item");
  item.append_child("DeviceId").text() = nic.c_str();
  auto version = item.append_child("VersionList").append_child("Item");
  version.append_child("Id").text() = "9";
  version.append_child("Name").text() = U8(driver.Version).c_str();
  version.append_child("Date").text() = U8(driver.Date).c_str();
  version.append_child("Provider").text() = U8(driver.Provider).c_str();
  version.append_child("Manufactory").text() = U8(driver.Manufactory).c_str();
  version.append_child("IsUpload").text() = "0";
  ASSERT_EQ(Store().ParseDeviceDetailDocument(answer), 1);

  EXPECT_EQ(proxy_.UploadUseExternProcess(), 0u);
  EXPECT_TRUE(StartedWith("sendrix"));
  std::string text = ReadFile(list);
  EXPECT_EQ(text.rfind("[EARLIER]", 0), 0u);
  EXPECT_NE(text.find("[" + nic + "]\r\ndesc=Realtek"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nversion=" + U8(driver.Version) + "\r\ndate=" + U8(driver.Date) + "\r\nmanufactory=" +
                      U8(driver.Manufactory) + "\r\nprovider=" + U8(driver.Provider) + "\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
