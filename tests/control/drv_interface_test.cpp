// The control on the sample machine's kernel: results without a proxy, the
// proxy's lifecycle, synchronous and asynchronous requests, and events that
// run only on the control's main context, never on the kernel's threads.
#include "control/drv_interface.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "control/control_identity.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/temp_root.h"

namespace lunet {
namespace {

struct Seen {
  ControlEvent event;
  std::thread::id thread;
};

// Iterates the default main context until `done` or the time is up.
template <typename Done>
bool RunUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

TEST(DrvInterface, WithoutProxyResultsStayNotSet) {
  testing_support::TempMachineRoot root;
  CDrvInterface control(nullptr);
  EXPECT_FALSE(control.GetPCID());
  EXPECT_FALSE(control.GetDeviceDetail());
  EXPECT_FALSE(control.GetUpgradeDetail(u"X"));
  EXPECT_FALSE(control.GetVersionDetail(u"X"));
  EXPECT_FALSE(control.GetComputerInfo());
  EXPECT_FALSE(control.DisplayDevicePropertiesPage(u"X"));
  EXPECT_FALSE(control.UploadUseExternProcess());
  EXPECT_FALSE(control.SeletePath(u"title"));
  EXPECT_EQ(control.HttpRequest(3, 1, u""), 207);
  EXPECT_EQ(control.IEIsProtectedMode(), 0);
  EXPECT_EQ(control.UACEnabled(), 0);
  control.CancelRequest(3);
  control.UnintVelmor();

  std::optional<ScriptArg> result;
  std::vector<ScriptArg> args = {int32_t{7}, int32_t{1}, std::u16string()};
  EXPECT_EQ(control.Invoke(kHttpRequest, args, result), InvokeStatus::kOk);
  EXPECT_EQ(result, ScriptArg(int32_t{207}));
  EXPECT_EQ(control.Invoke(kGetPCID, {}, result), InvokeStatus::kOk);
  EXPECT_FALSE(result);
  EXPECT_EQ(control.Invoke(15, {}, result), InvokeStatus::kUnknownMember);
  EXPECT_EQ(control.Invoke(0, {}, result), InvokeStatus::kUnknownMember);
  EXPECT_EQ(control.Invoke(kHttpRequest, std::vector<ScriptArg>{int32_t{3}}, result), InvokeStatus::kBadArguments);
}

class DrvInterfaceOnSample : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_testing::CopySampleMachine(root_);
    kernel_testing::RegisterControl();
    // Nothing listens on port 1: every transfer fails at once with 101.
    root_.WriteFile("Documents/vantroclient/vantroconf.ini", "[server]\r\nurl=http://127.0.0.1:1\r\n");
  }

  testing_support::TempMachineRoot root_;
  std::vector<Seen> seen_;
  std::unique_ptr<CDrvInterface> control_ = std::make_unique<CDrvInterface>(
      [this](const ControlEvent& event) { seen_.push_back({event, std::this_thread::get_id()}); });
};

TEST_F(DrvInterfaceOnSample, InitVelmorOnceThenReports) {
  EXPECT_EQ(control_->InitVelmor(), 1);
  EXPECT_EQ(control_->InitVelmor(), 1);  // the same proxy, not a second one
  EXPECT_TRUE(control_->HasProxy());
  auto pcid = control_->GetPCID();
  ASSERT_TRUE(pcid);
  EXPECT_FALSE(pcid->empty());
  auto detail = control_->GetDeviceDetail();
  ASSERT_TRUE(detail);
  EXPECT_NE(detail->find(u"<ORLN>"), std::u16string::npos);
  auto computer = control_->GetComputerInfo();
  ASSERT_TRUE(computer);
  EXPECT_NE(computer->find(u"<computer>"), std::u16string::npos);
  EXPECT_EQ(control_->UACEnabled(), 0);         // Windows XP
  EXPECT_EQ(control_->IEIsProtectedMode(), 0);
  std::optional<ScriptArg> result;
  ASSERT_EQ(control_->Invoke(kGetPCID, {}, result), InvokeStatus::kOk);
  EXPECT_EQ(result, ScriptArg(*pcid));
  control_->UnintVelmor();
  EXPECT_FALSE(control_->HasProxy());
  EXPECT_EQ(control_->HttpRequest(3, 1, u""), 207);
}

TEST_F(DrvInterfaceOnSample, SeletePathAnswersCodeBarPath) {
  ASSERT_EQ(control_->InitVelmor(), 1);
  // No display: no folder can be chosen, which the kernel answers as a cancel.
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  auto answer = control_->SeletePath(u"选择文件夹");
  for (const auto& [name, value] : saved) setenv(name, value.c_str(), 1);
  EXPECT_EQ(answer, std::u16string(u"300|"));
  EXPECT_EQ(control_->DisplayDevicePropertiesPage(u"00000000000000000000000000000000"), 202);
}

TEST_F(DrvInterfaceOnSample, AsyncModeAboveZeroIsAsynchronous) {
  ASSERT_EQ(control_->InitVelmor(), 1);
  // 0 and -1: the kernel runs the request now and answers its code.
  EXPECT_EQ(control_->HttpRequest(3, 0, u""), 101);
  EXPECT_EQ(control_->HttpRequest(3, -1, u""), 101);
  RunUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(seen_.empty());
  // 1 and 7: started, the result comes as an event.
  for (int mode : {1, 7}) {
    SCOPED_TRACE(mode);
    seen_.clear();
    EXPECT_EQ(control_->HttpRequest(3, mode, u""), 0);
    ASSERT_TRUE(RunUntil([&] { return !seen_.empty(); }));
    EXPECT_EQ(seen_[0].event.dispid, kHttpReqResult);
    EXPECT_EQ(seen_[0].event.args,
              (std::vector<ScriptArg>{3, 0, std::u16string(u"get device list from server"), 101}));
  }
}

TEST_F(DrvInterfaceOnSample, EventsRunOnlyWhenTheMainContextRuns) {
  ASSERT_EQ(control_->InitVelmor(), 1);
  ASSERT_EQ(control_->HttpRequest(8, 1, u"<ORLN><param><DeviceId>ABC</DeviceId></param></ORLN>"), 0);
  // The kernel finishes on its own threads; nothing reaches the sink until
  // this thread runs its loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(seen_.empty());
  ASSERT_TRUE(RunUntil([&] { return !seen_.empty(); }));
  EXPECT_EQ(seen_[0].thread, std::this_thread::get_id());
  EXPECT_EQ(seen_[0].event.args[2], ScriptArg(std::u16string(u"get device item info from server")));
}

TEST_F(DrvInterfaceOnSample, NotificationsQueuedBeforeUnintVelmorAreDropped) {
  ASSERT_EQ(control_->InitVelmor(), 1);
  ASSERT_EQ(control_->HttpRequest(3, 1, u""), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the finish is queued, not handled
  control_->UnintVelmor();
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(seen_.empty());
  // A new proxy gets a new window and its own events.
  ASSERT_EQ(control_->InitVelmor(), 1);
  ASSERT_EQ(control_->HttpRequest(3, 1, u""), 0);
  ASSERT_TRUE(RunUntil([&] { return !seen_.empty(); }));
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(DrvInterfaceOnSample, DestroyingTheControlEndsItsProxy) {
  ASSERT_EQ(control_->InitVelmor(), 1);
  ASSERT_EQ(control_->HttpRequest(3, 1, u""), 0);
  EXPECT_EQ(CDrvInterface::LiveCount(), 1);
  control_.reset();  // UnintVelmor: the request is cancelled and waited for
  EXPECT_EQ(CDrvInterface::LiveCount(), 0);
  RunUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace lunet
