// The frame of kernel-side commands: work on a command thread (or the
// caller's), progress and finish records through the pipe in order, a cancel
// checked between steps, End waiting for the thread.
#include "kernel/worker_command.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/drv_report.h"
#include "kernel/notify_pipe.h"

namespace {

using namespace std::chrono_literals;

// Reports each step, stopping early when cancelled; steps wait for the test's go.
class StepsCommand : public velmor::CWorkerCommand {
 public:
  StepsCommand() : CWorkerCommand(6) {}
  ~StepsCommand() override { End(); }
  // Wakes the waiting step too.
  void Cancel() override {
    CWorkerCommand::Cancel();
    Go(0);
  }
  void Go(int steps) {
    std::lock_guard<std::mutex> guard(lock_);
    allowed_ += steps;
    changed_.notify_all();
  }

 protected:
  uint32_t Run() override {
    uint32_t result = 0;
    for (uint32_t step = 1; step <= 3; ++step) {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait_for(guard, 10s, [&] { return allowed_ >= static_cast<int>(step) || cancelled(); });
      if (cancelled()) {
        result = 104;
        break;
      }
      ReportProgress(3, step, "step");
    }
    ReportFinish(kDrvKindFinishedByKernel, result);
    return result;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int allowed_ = 0;
};

struct Seen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int32_t, uint32_t>> records;  // kind, done or result
};

TEST(WorkerCommandTest, RecordsInOrderAndCancelBetweenSteps) {
  Seen seen;
  velmor::CNotifyPipe pipe([&](const char* record, size_t) {
    int32_t kind;
    uint32_t value;
    std::memcpy(&kind, record + 4, 4);
    std::memcpy(&value, record + (kind == kDrvKindProgress ? 12 : 8), 4);
    std::lock_guard<std::mutex> guard(seen.lock);
    seen.records.emplace_back(kind, value);
    seen.changed.notify_all();
  });
  ASSERT_TRUE(pipe.Start());
  auto waitFor = [&](size_t n) {
    std::unique_lock<std::mutex> guard(seen.lock);
    seen.changed.wait_for(guard, 10s, [&] { return seen.records.size() >= n; });
    return seen.records;
  };

  StepsCommand whole;
  whole.Go(3);
  EXPECT_EQ(whole.Start(pipe.writeFd(), 1, 0, u"<r><param/></r>"), 0u);  // runs here
  EXPECT_EQ(waitFor(4), (std::vector<std::pair<int32_t, uint32_t>>{{1, 1}, {1, 2}, {1, 3}, {2, 0}}));
  EXPECT_EQ(whole.IsFinal(kDrvKindFinishedByAgent), 0);
  EXPECT_EQ(whole.IsFinal(kDrvKindFinishedByKernel), 1);

  StepsCommand cancelled;
  ASSERT_EQ(cancelled.Start(pipe.writeFd(), 1, 1, u"<r><param/></r>"), 0u);  // on its thread
  cancelled.Go(1);
  waitFor(5);
  cancelled.Cancel();
  cancelled.End();
  EXPECT_EQ(waitFor(6).back(), (std::pair<int32_t, uint32_t>{2, 104}));

  StepsCommand unusable;
  EXPECT_EQ(unusable.Start(pipe.writeFd(), 1, 1, u"no xml"), 202u);
  pipe.Stop();
}

}  // namespace
