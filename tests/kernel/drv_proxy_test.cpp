#include "kernel/drv_proxy.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/device_key.h"
#include "kernel/kernel_config.h"
#include "kernel/kernel_shared.h"
#include "kernel/notify_pipe.h"
#include "kernel/request_table.h"
#include "platform/atomic_file.h"
#include "platform/devices.h"
#include "platform/text.h"
#include "tests/kernel/kernel_fixture.h"

// Reaches the proxy's pipe and request table, as the dispatcher will.
class CDrvProxyTestAccess {
 public:
  static bool Write(CDrvProxy& proxy, const void* record, size_t size) {
    return proxy.pipe_ && proxy.pipe_->WriteMessage(velmor::kNotifyTypeReport, record, size);
  }
  static velmor::CRequestTable* Requests(CDrvProxy& proxy) { return proxy.requests_; }
  static bool HasPipe(const CDrvProxy& proxy) { return proxy.pipe_ != nullptr; }
};

namespace {

using kernel_testing::Md5Hex;
using testing_support::TempMachineRoot;

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Every test of this file runs on a copy of the sample desktop with the
// control registered in this build's program folder: the kernel's settings
// are read once per process, so the machine is set up once too.
class SampleMachine : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TempMachineRoot>();
    kernel_testing::CopySampleMachine(*root_);
    kernel_testing::RegisterControl();
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<TempMachineRoot> root_;
};
const auto* const kSampleMachine = ::testing::AddGlobalTestEnvironment(new SampleMachine);

// A notification as a receiver saw it: the id and a copy of the record.
struct Notification {
  unsigned id = 0;
  int32_t kind = -1;
  _DRV_RESULT result{};
  _DRV_PROGRESS progress{};
};

Notification Copy(unsigned id, long address) {
  Notification n;
  n.id = id;
  const char* record = reinterpret_cast<const char*>(address);
  std::memcpy(&n.kind, record + 4, 4);
  if (n.kind == kDrvKindProgress)
    std::memcpy(&n.progress, record, sizeof n.progress);
  else
    std::memcpy(&n.result, record, sizeof n.result);
  return n;
}

class Receiver : public IDRVCallBack {
 public:
  void OnDrvCallBack(unsigned int requestId, long record) override {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(Copy(requestId, record));
    changed_.notify_all();
  }
  std::vector<Notification> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Notification> seen_;
};

struct CommandLog {
  std::atomic<int> accepted{0}, cancelled{0}, ended{0}, deleted{0};
};

class FakeCommand : public velmor::CRequestCommand {
 public:
  FakeCommand(CommandLog& log, int accept, int finalKind, int finished = 0)
      : log_(log), accept_(accept), finalKind_(finalKind), finished_(finished) {}
  ~FakeCommand() override { ++log_.deleted; }
  int Accept(int) override {
    ++log_.accepted;
    return accept_;
  }
  int IsFinal(int kind) override { return kind == finalKind_ ? 1 : 0; }
  void Cancel() override { ++log_.cancelled; }
  void End() override { ++log_.ended; }
  int HasFinished() override { return finished_; }

 private:
  CommandLog& log_;
  int accept_;
  int finalKind_;
  int finished_;
};

void AddCommand(CDrvProxy& proxy, int id, CommandLog& log, int accept, int finalKind, int finished = 0) {
  std::unique_ptr<velmor::CRequestCommand> command = std::make_unique<FakeCommand>(log, accept, finalKind, finished);
  ASSERT_TRUE(CDrvProxyTestAccess::Requests(proxy)->Insert(id, command));
}

_DRV_RESULT Finish(int id, int kind, uint32_t result, const char* text = "") {
  _DRV_RESULT r{};
  r.requestId = id;
  r.kind = kind;
  r.result = result;
  SetDrvReportText(r.text, text);
  return r;
}

_DRV_PROGRESS Progress(int id, uint32_t total, uint32_t done, const char* text = "") {
  _DRV_PROGRESS p{};
  p.requestId = id;
  p.kind = kDrvKindProgress;
  p.total = total;
  p.done = done;
  SetDrvReportText(p.text, text);
  return p;
}

// The snapshot the sample machine's database should give, worked out from
// the database itself: key -> instance ID of the first device with it, and
// the kept devices per class (duplicates included).
struct ExpectedSnapshot {
  std::map<std::u16string, std::u16string> devices;
  std::map<std::u16string, int> classCounts;
};

ExpectedSnapshot ExpectedFromDatabase() {
  ExpectedSnapshot expected;
  auto database = platform::DeviceDatabase::Load();
  for (const auto& guid : platform::InstalledClassGuids(*database))
    if (database->FindClass(guid)->name) expected.classCounts[platform::FormatGuid(guid)] = 0;
  for (const auto& device : database->devices()) {
    if (device.state == platform::NodeState::Unreadable || device.instanceId.empty()) break;
    uint32_t status = device.state == platform::NodeState::Present ? device.status : 0;
    if (status & 0x40000000) continue;
    std::u16string classKey = u"{4D36E97E-E325-11CE-BFC1-08002BE10318}";
    if (const auto* cls = platform::GetDeviceProperty(device, platform::DeviceProperty::ClassGuid))
      classKey = platform::ToUpper(cls->text);
    if (classKey == u"{8ECC055D-047F-11D1-A537-0000F8753ED1}") continue;
    const auto* ids = platform::GetDeviceProperty(device, platform::DeviceProperty::HardwareId);
    if (!ids || ids->type != platform::RegType::MultiString || ids->text.empty()) continue;
    std::string joined;
    for (size_t start = 0; start <= ids->text.size();) {
      size_t end = ids->text.find(u'\0', start);
      if (end == std::u16string::npos) end = ids->text.size();
      joined += platform::Utf16ToAnsi(ids->text.substr(start, end - start)) + "\r\n";
      start = end + 1;
    }
    auto cls = expected.classCounts.find(classKey);
    if (cls == expected.classCounts.end()) continue;
    ++cls->second;
    expected.devices.try_emplace(platform::Utf8ToUtf16(Md5Hex(joined)), device.instanceId);
  }
  return expected;
}

TEST(DrvProxyTest, SnapshotOfTheSampleMachineMatchesItsDatabase) {
  CDrvProxy proxy;
  ASSERT_EQ(proxy.InitProxy(), 1);
  const velmor::CDeviceStore* store = velmor::KernelShared::Get().store();
  ASSERT_NE(store, nullptr);

  ExpectedSnapshot expected = ExpectedFromDatabase();
  std::map<std::u16string, std::u16string> devices;
  for (const auto& [key, entry] : store->devices()) devices.emplace(key, entry.record->DeviceId);
  EXPECT_EQ(devices, expected.devices);
  std::map<std::u16string, int> classCounts;
  for (const auto& [key, entry] : store->classes()) classCounts.emplace(key, entry.deviceCount);
  EXPECT_EQ(classCounts, expected.classCounts);

  // What the sample machine is known to hold: 22 listed classes; the two
  // volumes and the absent flash drive's volume share one hardware ID list,
  // filed once and counted three times.
  EXPECT_EQ(store->classes().size(), 22u);
  EXPECT_EQ(classCounts.at(u"{71A27CDD-812A-11D0-BEC7-08002BE2092F}"), 3);
  EXPECT_EQ(classCounts.at(u"{8ECC055D-047F-11D1-A537-0000F8753ED1}"), 0);
  EXPECT_LT(store->devices().size(), 91u);
  EXPECT_EQ(proxy.UnintProxy(), 1);
  EXPECT_EQ(velmor::KernelShared::Get().store(), nullptr);
}

TEST(DrvProxyTest, ComputerDeviceIdIsTheDigestOfTheSampleMachinesDescription) {
  CDrvProxy proxy;
  std::u16string xml = u"unchanged";
  EXPECT_EQ(proxy.GetComputerInfo(xml), 0);  // nothing before initialisation
  EXPECT_EQ(xml, u"unchanged");
  ASSERT_EQ(proxy.InitProxy(), 1);
  ASSERT_EQ(proxy.GetComputerInfo(xml), 1);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(U8(xml).c_str()));
  pugi::xml_node computer = document.child("ORLN").child("computer");
  // Chassis type 6, the maker pattern that matched, then the SMBIOS system
  // manufacturer, product and version of the sample's table.
  EXPECT_STREQ(computer.child_value("deviceid"), Md5Hex("COMPUTER_6LENOVOLENOVOKaiTian M4600Lenovo KaiTian M4600").c_str());
  EXPECT_STREQ(computer.child_value("name"), "联想");
  EXPECT_STREQ(computer.child_value("type"), "Mini Tower");
  EXPECT_STREQ(document.child("ORLN").child("smbios").child_value("ReleaseDate"), "08/16/2004");
  proxy.UnintProxy();
}

TEST(DrvProxyTest, PcidIsTheConfiguredOne) {
  CDrvProxy proxy;
  char16_t buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  proxy.GetPCID(buffer);
  EXPECT_EQ(std::u16string(buffer), velmor::CKernelConfig::Get().pcid);
  EXPECT_EQ(std::u16string(buffer).size(), 36u);  // a fresh GUID: the sample has no ComputerID
}

TEST(DrvProxyTest, ProgressReachesBothReceiversButNotADestroyedWindow) {
  CDrvProxy proxy;
  Receiver receiver;
  std::vector<Notification> posted;
  auto window = std::make_unique<platform::MessageWindow>([&](const platform::WindowMessage& m) {
    EXPECT_EQ(m.message, 0x80C8u);
    posted.push_back(Copy(static_cast<unsigned>(m.wParam), static_cast<long>(m.lParam)));
  });
  proxy.SetCallback(0x80C8, window->handle());  // before InitProxy is allowed too
  ASSERT_EQ(proxy.InitProxy(), 1);
  proxy.SetCallback(&receiver);

  auto record = Progress(5, 10, 3, "C:\\drivers\\a.zip");
  ASSERT_TRUE(CDrvProxyTestAccess::Write(proxy, &record, sizeof record));
  auto seen = receiver.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 5u);
  EXPECT_EQ(seen[0].progress.done, 3u);
  EXPECT_STREQ(seen[0].progress.text, "C:\\drivers\\a.zip");
  window->WaitAndDispatch(std::chrono::seconds(10));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].progress.total, 10u);

  window.reset();
  record = Progress(6, 4, 4, "Realtek RTL8139");
  ASSERT_TRUE(CDrvProxyTestAccess::Write(proxy, &record, sizeof record));
  seen = receiver.WaitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].id, 6u);
  EXPECT_EQ(posted.size(), 1u);
  proxy.UnintProxy();
}

TEST(DrvProxyTest, FinishRecordsGoThroughTheirCommand) {
  CDrvProxy proxy;
  Receiver receiver;
  proxy.SetCallback(&receiver);
  ASSERT_EQ(proxy.InitProxy(), 1);
  CommandLog accepting, rejecting, transfer;
  AddCommand(proxy, 3, accepting, 1, kDrvKindFinishedByAgent);
  AddCommand(proxy, 2, rejecting, 0, kDrvKindFinishedByAgent);
  AddCommand(proxy, 4, transfer, 1, kDrvKindFinishedByKernel);

  // In order: a record for a request nobody started (dropped), a record too
  // short for a finish record (dropped), an accepted answer, a rejected one,
  // one file of a transfer, then the transfer's end.
  auto stray = Finish(8, kDrvKindFinishedByAgent, 0);
  auto ok = Finish(3, kDrvKindFinishedByAgent, 0);
  auto rejected = Finish(2, kDrvKindFinishedByAgent, 0);
  auto oneFile = Finish(4, kDrvKindFinishedByAgent, 0, "/tmp/a.zip");
  auto whole = Finish(4, kDrvKindFinishedByKernel, 104);
  ASSERT_TRUE(CDrvProxyTestAccess::Write(proxy, &stray, sizeof stray));
  ASSERT_TRUE(CDrvProxyTestAccess::Write(proxy, &ok, 20));
  for (const auto* r : {&ok, &rejected, &oneFile, &whole}) ASSERT_TRUE(CDrvProxyTestAccess::Write(proxy, r, sizeof *r));

  auto seen = receiver.WaitFor(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].id, 3u);
  EXPECT_EQ(seen[0].result.result, 0u);
  EXPECT_EQ(seen[1].id, 2u);
  EXPECT_EQ(seen[1].result.result, 105u);  // a good transfer with an answer the command refused
  EXPECT_EQ(seen[2].id, 4u);
  EXPECT_STREQ(seen[2].result.text, "/tmp/a.zip");
  EXPECT_EQ(seen[3].result.kind, kDrvKindFinishedByKernel);
  EXPECT_EQ(seen[3].result.result, 104u);  // a failure code passes through unchanged

  // Each command ended and went when its final record came; the transfer only at its end.
  EXPECT_EQ(accepting.ended, 1);
  EXPECT_EQ(accepting.deleted, 1);
  EXPECT_EQ(rejecting.deleted, 1);
  EXPECT_EQ(transfer.accepted, 1);  // the kernel's own end carries a failure code: nothing to accept
  EXPECT_EQ(transfer.ended, 1);
  EXPECT_EQ(transfer.deleted, 1);
  EXPECT_FALSE(CDrvProxyTestAccess::Requests(proxy)->Contains(4));
  proxy.UnintProxy();
}

TEST(DrvProxyTest, UnintProxyCancelsAndEndsRunningRequests) {
  CDrvProxy proxy;
  ASSERT_EQ(proxy.InitProxy(), 1);
  CommandLog log;
  AddCommand(proxy, 5, log, 1, kDrvKindFinishedByKernel);
  AddCommand(proxy, 6, log, 1, kDrvKindFinishedByKernel);
  EXPECT_EQ(proxy.UnintProxy(), 1);
  EXPECT_EQ(log.cancelled, 2);
  EXPECT_EQ(log.ended, 2);
  EXPECT_EQ(log.deleted, 2);
  EXPECT_EQ(proxy.initialised(), 0);
  EXPECT_FALSE(CDrvProxyTestAccess::HasPipe(proxy));
}

// A command that did all its work while starting (the installer hand-over)
// posts nothing afterwards: when the page never ends it, a new request of its
// id must still run. A command still at work keeps its id.
TEST(DrvProxyTest, ARequestWhoseWorkIsOverDoesNotHoldItsId) {
  CDrvProxy proxy;
  ASSERT_EQ(proxy.InitProxy(), 1);
  CommandLog finished, running;
  AddCommand(proxy, 8, finished, 1, kDrvKindFinishedByAgent, 1);
  // The new request replaces it and runs: its own start then decides (a
  // parameter that is not XML).
  EXPECT_EQ(proxy.HttpRequest(8, 0, u"not xml"), 202u);
  EXPECT_EQ(finished.cancelled, 0);
  EXPECT_EQ(finished.ended, 1);
  EXPECT_EQ(finished.deleted, 1);

  AddCommand(proxy, 8, running, 1, kDrvKindFinishedByAgent, 0);
  EXPECT_EQ(proxy.HttpRequest(8, 0, u"not xml"), 209u);
  EXPECT_EQ(running.ended, 0);
  EXPECT_TRUE(CDrvProxyTestAccess::Requests(proxy)->Contains(8));
  proxy.UnintProxy();
  EXPECT_EQ(running.deleted, 1);
}

TEST(DrvProxyTest, SharedDeviceDataLivesUntilTheLastProxyLeaves) {
  auto& shared = velmor::KernelShared::Get();
  CDrvProxy first, second;
  ASSERT_EQ(first.InitProxy(), 1);
  const velmor::CDeviceStore* store = shared.store();
  ASSERT_EQ(second.InitProxy(), 1);
  EXPECT_EQ(shared.store(), store);  // one snapshot for the process
  EXPECT_EQ(shared.users(), 2);
  EXPECT_EQ(first.InitProxy(), 1);  // a second init of the same proxy is no second user
  EXPECT_EQ(shared.users(), 2);

  first.UnintProxy();
  first.UnintProxy();  // uninitialising twice gives up one use only
  ASSERT_EQ(shared.store(), store);
  std::u16string xml;
  EXPECT_EQ(second.GetComputerInfo(xml), 1);
  EXPECT_FALSE(store->devices().empty());

  second.UnintProxy();
  EXPECT_EQ(shared.store(), nullptr);
  EXPECT_EQ(shared.computer(), nullptr);
  EXPECT_EQ(shared.users(), 0);
}

TEST(DrvProxyTest, CopyKeepsTheReceiversButOwnsNothing) {
  CDrvProxy proxy;
  Receiver receiver;
  proxy.SetCallback(&receiver);
  ASSERT_EQ(proxy.InitProxy(), 1);
  CDrvProxy copy(proxy);
  EXPECT_EQ(copy.initialised(), 0);
  EXPECT_FALSE(CDrvProxyTestAccess::HasPipe(copy));
  EXPECT_EQ(copy.UnintProxy(), 1);
  EXPECT_EQ(velmor::KernelShared::Get().users(), 1);

  // The copy's receivers are the original's: once initialised it reports to them.
  ASSERT_EQ(copy.InitProxy(), 1);
  auto record = Progress(4, 1, 1);
  ASSERT_TRUE(CDrvProxyTestAccess::Write(copy, &record, sizeof record));
  EXPECT_EQ(receiver.WaitFor(1).size(), 1u);
  copy.UnintProxy();
  proxy.UnintProxy();
}

TEST(DrvProxyTest, SavedDeviceDetailIsLoadedAtInit) {
  const auto& config = velmor::CKernelConfig::Get();
  ASSERT_TRUE(platform::WriteFileWhole(
      config.workingFolder / "DeviceDetail.xml",
      "<ORLN><CategoryList><Item><Id>7</Id><Name>网卡</Name></Item></CategoryList></ORLN>"));
  CDrvProxy proxy;
  ASSERT_EQ(proxy.InitProxy(), 1);
  auto* store = velmor::KernelShared::Get().store();
  {
    auto lock = store->ReadServerData();
    ASSERT_EQ(store->serverData().categories.count(7), 1u);
    EXPECT_EQ(U8(store->serverData().categories.at(7).name), "网卡");
  }
  proxy.UnintProxy();
  std::filesystem::remove(config.workingFolder / "DeviceDetail.xml");
}

}  // namespace
