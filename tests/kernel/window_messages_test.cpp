/*
 * Tests a message window that can be posted to from any thread. Posts are queued and run only when
 * the owning thread dispatches them. A destroyed window's handle stays invalid and is not handed
 * out again. RunLoop runs until the handler calls Quit, and the wakeup callback fires once per
 * post.
 */
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using platform::MessageWindow;
using platform::WindowMessage;

TEST(WindowMessagesTest, PostsQueueAndRunOnTheReceiversThread) {
  std::vector<WindowMessage> received;
  std::vector<std::thread::id> threads;
  MessageWindow window([&](const WindowMessage& m) {
    received.push_back(m);
    threads.push_back(std::this_thread::get_id());
  });
  EXPECT_TRUE(platform::IsWindow(window.handle()));

  // The poster is joined before dispatching, so all three messages are already queued.
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(platform::PostWindowMessage(window.handle(), 0x80C8, i, 100 + i));
  });
  poster.join();
  EXPECT_TRUE(received.empty());  // nothing runs until the receiver dispatches
  // DispatchPending returns how many messages it ran.
  EXPECT_EQ(window.DispatchPending(), 3u);
  ASSERT_EQ(received.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(received[i].message, 0x80C8u);
    EXPECT_EQ(received[i].wParam, uintptr_t(i));
    EXPECT_EQ(received[i].lParam, 100 + i);
    // The handler runs on the dispatching thread, not on the poster's.
    EXPECT_EQ(threads[i], std::this_thread::get_id());
  }
}

TEST(WindowMessagesTest, DestroyedWindowsAreNoWindowsAndHandlesAreNotReused) {
  platform::WindowHandle old;
  {
    MessageWindow window([](const WindowMessage&) {});
    old = window.handle();
    EXPECT_TRUE(platform::PostWindowMessage(old, 1, 0, 0));
  }
  EXPECT_FALSE(platform::IsWindow(old));
  EXPECT_FALSE(platform::PostWindowMessage(old, 1, 0, 0));
  EXPECT_FALSE(platform::IsWindow(platform::kNoWindow));
  MessageWindow fresh([](const WindowMessage&) {});
  // A new window gets a different handle, so the old handle still reads as no window.
  EXPECT_NE(fresh.handle(), old);
  EXPECT_FALSE(platform::IsWindow(old));
}

TEST(WindowMessagesTest, RunLoopEndsOnQuitAndWakeupTellsOfPosts) {
  int handled = 0;
  MessageWindow window([&](const WindowMessage& m) {
    ++handled;
    // Quitting from inside the handler ends RunLoop after the second message.
    if (m.message == 2) window.Quit();
  });
  std::atomic<int> wakeups{0};
  window.SetWakeup([&] { ++wakeups; });
  std::thread poster([&] {
    platform::PostWindowMessage(window.handle(), 1, 0, 0);
    platform::PostWindowMessage(window.handle(), 2, 0, 0);
  });
  window.RunLoop();
  poster.join();
  EXPECT_EQ(handled, 2);
  // Each post fires one wakeup.
  EXPECT_EQ(wakeups.load(), 2);
}

}  // namespace
