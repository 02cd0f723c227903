// The device library over the live source: the records a generated sysfs tree
// gives through the exports, and the refusals of the read-only source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/driver_package_install.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "samples/tools/sysfs_tree.h"
#include "tests/devices/tessal_library.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using tessal_testing::Text;

class TessalLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << library_.error();
    ASSERT_TRUE(samples::WriteGeneratedSysfsTree(system_.path(), 64));
    // A machine root without devices/devices.xml reads the running system:
    // here the generated one.
    unsetenv("VANTRO_DEVICE_SOURCE");
    setenv("VANTRO_LIVE_ROOT", system_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("VANTRO_LIVE_ROOT"); }

  testing_support::TempMachineRoot system_;
  testing_support::TempMachineRoot root_;
  tessal_testing::TessalLibrary library_;
};

TEST_F(TessalLive, TheListsCarryTheLiveDevicesAndTheirKernelDrivers) {
  tessal_testing::DeviceList devices(library_);
  ASSERT_EQ(devices.count(), 64u);
  // The first function: an Intel NIC bound to e1000e, whose module has a version.
  const _DRV_DEVICE& nic = devices[0];
  EXPECT_EQ(Text(nic.DeviceId).rfind("PCI\\VEN_8086&DEV_100E&SUBSYS_00000000&REV_00\\3&", 0), 0u) << Text(nic.DeviceId);
  EXPECT_EQ(Text(nic.DeviceDesc), "82540EM Gigabit Ethernet Controller");
  ASSERT_NE(nic.Driver, nullptr);
  EXPECT_EQ(Text(nic.Driver->Version), "3.2.6.0");
  EXPECT_EQ(Text(nic.Driver->Date), "2024-02-01");
  EXPECT_EQ(Text(nic.Driver->Provider), "Linux");
  EXPECT_EQ(Text(nic.Driver->Manufactory), "Intel Corporation");
  EXPECT_EQ(nic.Status, 0x0180200Au);
  // Every ninth function has no driver.
  const _DRV_DEVICE& unbound = devices[8];
  EXPECT_EQ(unbound.Driver, nullptr);
  EXPECT_EQ(unbound.Problem, 28u);

  tessal_testing::ClassList classes(library_);
  EXPECT_GE(classes.count(), 20u);
}

TEST_F(TessalLive, SeveralThreadsMakeTheirOwnLiveListsAtOnce) {
  std::vector<uint32_t> counts(4, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < counts.size(); ++i)
    threads.emplace_back([this, &counts, i] {
      for (int round = 0; round < 3; ++round) {
        tessal_testing::DeviceList devices(library_);
        tessal_testing::ClassList classes(library_);
        counts[i] += devices.count();
      }
    });
  for (auto& thread : threads) thread.join();
  for (uint32_t count : counts) EXPECT_EQ(count, 3u * 64u);
}

TEST_F(TessalLive, InstallBackupAndRestoreAreRefusedWithAccessDenied) {
  tessal_testing::DeviceList devices(library_);
  ASSERT_GT(devices.count(), 0u);
  _DRV_DEVICE record;
  std::memcpy(&record, &devices[0], sizeof record);
  record.Package = nullptr;  // the backup may fill the copy's package; the list keeps its own pointers
  record.Driver = nullptr;
  record.HardwareIds = record.CompatibleIds = nullptr;
  record.Location = nullptr;
  fs::path archive = root_.path() / "backup.zip";
  EXPECT_EQ(library_.BackupDeviceDriver(&record, platform::PathToUtf16(archive).c_str(), nullptr),
            platform::kErrorAccessDenied);
  EXPECT_FALSE(fs::exists(archive));

  int reboot = 7;
  EXPECT_EQ(library_.RestoreDeviceDriver(nullptr, platform::PathToUtf16(archive).c_str(), &reboot),
            platform::kErrorAccessDenied);
  EXPECT_EQ(reboot, 0);
  std::string log = testing_support::ReadFile(root_.path() / "Windows/kelvo.log");
  EXPECT_NE(log.find("3: 0x5: "), std::string::npos) << log;
  EXPECT_NE(log.find("read-only"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(root_.path() / "Temp") && !fs::is_empty(root_.path() / "Temp"));

  struct Logged {
    uint32_t event = 0, error = 0;
  } logged;
  platform::SetDifxLogCallback(
      [](platform::DifxLog event, uint32_t error, const char16_t*, void* context) {
        *static_cast<Logged*>(context) = {static_cast<uint32_t>(event), error};
      },
      &logged);
  EXPECT_EQ(platform::DriverPackageInstall(u"C:\\drivers\\net.inf", platform::kDriverPackageForce, nullptr, &reboot),
            platform::kErrorAccessDenied);
  platform::SetDifxLogCallback(nullptr, nullptr);
  EXPECT_EQ(logged.event, 3u);
  EXPECT_EQ(logged.error, platform::kErrorAccessDenied);
  // The machine root gained no device database and no driver store.
  EXPECT_FALSE(fs::exists(root_.path() / "devices"));
  EXPECT_FALSE(fs::exists(root_.path() / "Windows/inf"));
}

}  // namespace
