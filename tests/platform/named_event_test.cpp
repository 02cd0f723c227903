// Named events of the machine and the network state stand-in's override.
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include "platform/network_state.h"
#include "tests/support/temp_root.h"

namespace {

TEST(NamedEventTest, CreateOpenSetResetRemove) {
  testing_support::TempMachineRoot root;
  const char name[] = "{0C138AFA-9506-49c4-95F7-DAA6C9C342D2}";
  // The root is fresh, so no event of this name exists yet and Open finds nothing.
  EXPECT_FALSE(platform::NamedEvent::Open(name).has_value());
  auto created = platform::NamedEvent::Create(name);
  ASSERT_TRUE(created.has_value());
  auto opened = platform::NamedEvent::Open(std::string("Global\\") + name);  // one namespace here
  ASSERT_TRUE(opened.has_value());
  EXPECT_FALSE(opened->IsSignalled());
  EXPECT_TRUE(created->Set());
  EXPECT_TRUE(opened->IsSignalled());
  // Creating it again opens it as it is.
  EXPECT_TRUE(platform::NamedEvent::Create(name)->IsSignalled());
  EXPECT_TRUE(opened->Reset());
  // Both objects share one state, so a reset through the opened one is seen through the created
  // one.
  EXPECT_FALSE(created->IsSignalled());
  EXPECT_TRUE(platform::NamedEvent::Remove(name));
  EXPECT_FALSE(platform::NamedEvent::Open(name).has_value());
  for (const char* bad : {"", "..", "a/b", "a\\b"}) EXPECT_FALSE(platform::NamedEvent::Create(bad).has_value()) << bad;
}

TEST(NetworkStateTest, RegistryOverridesTheMachine) {
  testing_support::TempMachineRoot root;
  root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"Network\"=\"offline\"\r\n");
  // Flags starts out non-zero so the check below proves that an offline answer clears it.
  uint32_t flags = 7;
  EXPECT_FALSE(platform::IsNetworkAlive(flags));
  EXPECT_EQ(flags, 0u);
  EXPECT_FALSE(platform::InternetGetConnectedState());
  // The override is read on each call and not cached, and the capitalised "Online" still counts as
  // online.
  root.WriteRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\PlatformStandIn]\r\n\"Network\"=\"Online\"\r\n");
  EXPECT_TRUE(platform::IsNetworkAlive(flags));
  EXPECT_TRUE(flags & platform::kNetworkAliveWan);
  EXPECT_TRUE(platform::InternetGetConnectedState());
}

}  // namespace
