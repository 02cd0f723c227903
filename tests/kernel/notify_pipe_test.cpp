#include "kernel/notify_pipe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmor::CNotifyPipe;

// Collects the records the reader hands on.
struct Collector {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> records;

  CNotifyPipe::RecordHandler Handler() {
    return [this](const char* record, size_t size) {
      std::lock_guard<std::mutex> guard(lock);
      records.emplace_back(record, size);
      changed.notify_all();
    };
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return records.size() >= count; });
    return records;
  }
};

std::string Frame(int32_t type, std::string_view record) {
  std::string message(8, '\0');
  uint32_t length = static_cast<uint32_t>(record.size() + 4);
  std::memcpy(message.data(), &length, 4);
  std::memcpy(message.data() + 4, &type, 4);
  return message + std::string(record);
}

void RawWrite(int fd, std::string_view bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

TEST(NotifyPipeTest, SplitsFramesWhateverTheReadsBring) {
  Collector collected;
  CNotifyPipe pipe(collected.Handler());
  ASSERT_TRUE(pipe.Start());
  // Three messages in one write (one of an unknown type, skipped), then one
  // message split over two writes with a pause between them.
  RawWrite(pipe.writeFd(), Frame(1, "first") + Frame(7, "skipped") + Frame(1, "second"));
  std::string split = Frame(1, std::string(300, 'x'));
  RawWrite(pipe.writeFd(), split.substr(0, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RawWrite(pipe.writeFd(), split.substr(5));
  EXPECT_EQ(collected.WaitFor(3), (std::vector<std::string>{"first", "second", std::string(300, 'x')}));
  pipe.Stop();
  EXPECT_FALSE(pipe.running());
}

TEST(NotifyPipeTest, TypeZeroEndsTheReaderAndLaterMessagesAreNotHandled) {
  Collector collected;
  CNotifyPipe pipe(collected.Handler());
  ASSERT_TRUE(pipe.Start());
  RawWrite(pipe.writeFd(), Frame(1, "before") + Frame(0, "") + Frame(1, "after"));
  collected.WaitFor(1);
  pipe.Stop();
  EXPECT_EQ(collected.records, std::vector<std::string>{"before"});
}

TEST(NotifyPipeTest, UnfollowableFramesEndTheReaderAndWritersFail) {
  struct Case {
    const char* name;
    uint32_t length;
  } cases[] = {{"never fits the buffer", 5000}, {"no room for the type", 2}};
  for (const auto& c : cases) {
    Collector collected;
    CNotifyPipe pipe(collected.Handler());
    ASSERT_TRUE(pipe.Start());
    std::string bad(4, '\0');
    std::memcpy(bad.data(), &c.length, 4);
    RawWrite(pipe.writeFd(), Frame(1, "ok") + bad + std::string(64, 'z'));
    collected.WaitFor(1);
    // The reader is gone with its end of the pipe: a writer learns it at once
    // instead of blocking once the pipe is full.
    bool failed = false;
    for (int i = 0; i < 500 && !failed; ++i) {
      failed = !pipe.WriteMessage(1, "late", 4);
      if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed) << c.name;
    pipe.Stop();
    EXPECT_EQ(collected.records, std::vector<std::string>{"ok"}) << c.name;
  }
}

TEST(NotifyPipeTest, WritersOnSeveralThreadsNeverInterleave) {
  Collector collected;
  CNotifyPipe pipe(collected.Handler());
  ASSERT_TRUE(pipe.Start());
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&pipe, t] {
      for (int i = 0; i < kEach; ++i) {
        // Records of different sizes, up to the largest the reader takes.
        std::string record(static_cast<size_t>(1 + (i * 37) % velmor::kNotifyMaxRecordBytes), static_cast<char>('a' + t));
        EXPECT_TRUE(pipe.WriteMessage(1, record.data(), record.size()));
      }
    });
  }
  for (auto& w : writers) w.join();
  auto records = collected.WaitFor(kThreads * kEach);
  pipe.Stop();
  ASSERT_EQ(records.size(), size_t{kThreads * kEach});
  for (const auto& r : records) EXPECT_EQ(r, std::string(r.size(), r[0]));
  EXPECT_FALSE(pipe.WriteMessage(1, std::string(velmor::kNotifyMaxRecordBytes + 1, 'q').data(),
                                 velmor::kNotifyMaxRecordBytes + 1));
}

TEST(NotifyPipeTest, EndOfDataEndsTheReader) {
  // Every write end closed: the read returns nothing, and the loop returns
  // instead of reading nothing forever.
  platform::AnonymousPipe raw;
  ASSERT_TRUE(platform::CreateAnonymousPipe(raw));
  RawWrite(raw.write.get(), Frame(1, "last") + Frame(1, "cut").substr(0, 6));
  raw.write.Reset();
  Collector collected;
  CNotifyPipe::ReadMessages(std::move(raw.read), collected.Handler());
  EXPECT_EQ(collected.records, std::vector<std::string>{"last"});
}

// A transfer writes its progress records in batches: up to 14 progress
// messages (3976 bytes) in one write, more than the reader takes in one read.
// Every record comes out whole and in order.
TEST(NotifyPipeTest, BatchesOfProgressMessagesLargerThanTheBuffer) {
  Collector collected;
  CNotifyPipe pipe(collected.Handler());
  ASSERT_TRUE(pipe.Start());
  std::vector<std::string> sent;
  std::string batch;
  for (int i = 0; i < 42; ++i) {
    sent.push_back(std::string(276, static_cast<char>('A' + i % 26)) + std::to_string(i));
    batch += Frame(1, sent.back());
    if (batch.size() + 8 + sent.back().size() > 4096) {
      RawWrite(pipe.writeFd(), batch);
      batch.clear();
    }
  }
  RawWrite(pipe.writeFd(), batch);
  EXPECT_EQ(collected.WaitFor(sent.size()), sent);
  pipe.Stop();
}

}  // namespace
