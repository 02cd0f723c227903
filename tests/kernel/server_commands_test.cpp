// The server query commands started in a process whose kernel holds no
// device data or inventory (no proxy was initialised): each refuses to start
// with the code for a kernel that is not initialised, whatever its parameter.
#include "kernel/server_commands.h"

#include <gtest/gtest.h>

#include "kernel/command_frame.h"
#include "kernel/kernel_shared.h"
#include "kernel/request_codes.h"
#include "tests/support/temp_root.h"

namespace {

TEST(ServerCommandsTest, WithoutTheKernelsDataEveryQueryAnswersNotInitialised) {
  testing_support::TempMachineRoot root;
  ASSERT_EQ(velmor::KernelShared::Get().computer(), nullptr);
  struct Case {
    int id;
    const char16_t* param;
  } cases[] = {
      {velmor::kRequestUploadDeviceList, nullptr},
      {velmor::kRequestGetDeviceList, nullptr},
      {velmor::kRequestGetDeviceList, u"<a><param/></a>"},
      {velmor::kRequestQueryDevice, u"<a><param><DeviceId>K</DeviceId></param></a>"},
      {velmor::kRequestQueryDevice, u"not xml"},
  };
  for (const auto& c : cases) {
    for (int async : {0, 1}) {
      auto command = velmor::CreateRequestCommand(c.id);
      ASSERT_TRUE(command);
      EXPECT_EQ(command->Start(-1, velmor::kReportMessageType, async, c.param), velmor::kRequestNotInitialised)
          << "request " << c.id << " async " << async;
    }
  }
}

}  // namespace
