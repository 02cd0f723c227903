// The kernel as the control loads it: libvelmor.so and its exported proxy.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/drv_proxy.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

// Runs the whole proxy lifecycle against the sample machine copied into a temporary root, with the
// control registered first.
TEST(VelmorModuleTest, ProxyInitialisesOnTheSampleMachine) {
  testing_support::TempMachineRoot root;
  kernel_testing::CopySampleMachine(root);
  kernel_testing::RegisterControl();

  auto proxy = std::make_unique<CDrvProxy>();
  ASSERT_EQ(proxy->InitProxy(), 1);
  platform::MessageWindow window([](const platform::WindowMessage&) {});
  // The handler ignores everything and the window is never dispatched, so anything posted to it
  // goes unread.
  proxy->SetCallback(0x80C8, window.handle());
  std::u16string xml;
  EXPECT_EQ(proxy->GetComputerInfo(xml), 1);
  // The XML must carry the sample machine's manufacturer.
  EXPECT_NE(xml.find(u"<verdor><Manufacture>LENOVO</Manufacture>"), std::u16string::npos);
  char16_t pcid[64] = {};
  proxy->GetPCID(pcid);
  // Only the first character is checked, so any non-empty ID passes.
  EXPECT_NE(pcid[0], u'\0');
  EXPECT_EQ(proxy->UnintProxy(), 1);
}

}  // namespace
