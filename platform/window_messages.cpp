/*
 * Keeps one table from handle to a shared Queue. Posting looks the handle up, appends under the
 * queue's lock and signals the condition variable, and the owning MessageWindow drains the queue
 * on its own thread. Because the queue is shared, a poster that has already found it can still
 * lock it after the window is destroyed; the alive flag under that lock decides whether the post
 * lands.
 */
#include "platform/window_messages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace platform {

struct MessageWindow::Queue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<WindowMessage> messages;
  std::function<void()> wakeup;
  bool alive = true;
  bool quit = false;
};

namespace {

// The live windows of the process, by handle.
struct WindowTable {
  std::mutex lock;
  std::unordered_map<WindowHandle, std::shared_ptr<MessageWindow::Queue>> windows;
  // Steps of 4 give 0x10000, 0x10004 and so on, so no handle is 0 (kNoWindow).
  WindowHandle next = 0x10000;  // handles start high and only grow: a stale handle never matches

  // A function-local static, so it is built on first use and that construction is thread-safe.
  static WindowTable& Get() {
    static WindowTable table;
    return table;
  }

  std::shared_ptr<MessageWindow::Queue> Find(WindowHandle handle) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = windows.find(handle);
    return it == windows.end() ? nullptr : it->second;
  }
};

}  // namespace

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)), queue_(std::make_shared<Queue>()) {
  auto& table = WindowTable::Get();
  std::lock_guard<std::mutex> guard(table.lock);
  handle_ = table.next;
  table.next += 4;
  table.windows.emplace(handle_, queue_);
}

MessageWindow::~MessageWindow() { Destroy(); }

void MessageWindow::Destroy() {
  {
    auto& table = WindowTable::Get();
    std::lock_guard<std::mutex> guard(table.lock);
    table.windows.erase(handle_);
  }
  // quit is set so that a RunLoop or WaitAndDispatch blocked on this queue returns. When the
  // destructor calls this again, the erase finds nothing and the flags are already set.
  std::lock_guard<std::mutex> guard(queue_->lock);
  queue_->alive = false;
  queue_->messages.clear();
  queue_->quit = true;
  queue_->arrived.notify_all();
}

void MessageWindow::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> guard(queue_->lock);
  queue_->wakeup = std::move(wakeup);
}

size_t MessageWindow::DispatchPending() {
  std::deque<WindowMessage> batch;
  {
    std::lock_guard<std::mutex> guard(queue_->lock);
    // Swapping the queue out means messages posted by a handler wait for the next call, and the
    // lock isn't held while handlers run.
    batch.swap(queue_->messages);
  }
  size_t handled = 0;
  for (const auto& message : batch) {
    {
      // A handler may destroy its own window; what is left is dropped then.
      std::lock_guard<std::mutex> guard(queue_->lock);
      if (!queue_->alive) break;
    }
    if (handler_) handler_(message);
    ++handled;
  }
  return handled;
}

size_t MessageWindow::WaitAndDispatch(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> guard(queue_->lock);
    queue_->arrived.wait_for(guard, timeout, [this] { return !queue_->messages.empty() || queue_->quit; });
  }
  // On timeout with nothing queued this returns 0.
  return DispatchPending();
}

void MessageWindow::RunLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(queue_->lock);
      queue_->arrived.wait(guard, [this] { return !queue_->messages.empty() || queue_->quit; });
      if (queue_->quit) {
        // A Quit made before RunLoop therefore ends the next RunLoop at once.
        queue_->quit = !queue_->alive;  // a destroyed window stays quit; a live one may loop again
        return;
      }
    }
    DispatchPending();
  }
}

void MessageWindow::Quit() {
  std::lock_guard<std::mutex> guard(queue_->lock);
  queue_->quit = true;
  queue_->arrived.notify_all();
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto queue = WindowTable::Get().Find(window);
  if (!queue) return false;
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    if (!queue->alive) return false;
    queue->messages.push_back({message, wParam, lParam});
    wakeup = queue->wakeup;
    queue->arrived.notify_all();
  }
  // The wakeup is copied and called outside the lock, so it may lock the queue or post to this
  // window itself.
  if (wakeup) wakeup();
  return true;
}

bool IsWindow(WindowHandle window) {
  if (window == kNoWindow) return false;
  return WindowTable::Get().Find(window) != nullptr;
}

}  // namespace platform
