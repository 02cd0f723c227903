// Windows and posted messages: a receiver registered under a handle, a post
// that queues a message and returns at once, and the check whether a handle
// still names a window. The receiver runs its queue on a thread of its own
// choosing (a test, a command-line front end, a GUI main loop).
// State: one process-wide table of live windows, in the shared library
// libvantro_window.so so that every module of a process sees the same table.
// Handles are never reused, so a handle of a destroyed window stays invalid.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#define VANTRO_WINDOW_API __attribute__((visibility("default")))

namespace platform {

// 0 is no window.
using WindowHandle = uintptr_t;
inline constexpr WindowHandle kNoWindow = 0;

struct WindowMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// A window that receives posted messages: registered on construction,
// destroyed (and its queued messages dropped) on destruction. Messages are
// handled only by DispatchPending / WaitAndDispatch / RunLoop, on the thread
// that calls them, never on the poster's thread.
class VANTRO_WINDOW_API MessageWindow {
 public:
  using Handler = std::function<void(const WindowMessage&)>;

  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const { return handle_; }

  // Called on the poster's thread after a message was queued, so that a main
  // loop can schedule a dispatch on its own thread. Must not block.
  void SetWakeup(std::function<void()> wakeup);

  // Handles every message queued now, in post order; returns how many.
  size_t DispatchPending();
  // Waits up to `timeout` for a message, then handles what is queued.
  size_t WaitAndDispatch(std::chrono::milliseconds timeout);
  // Handles messages as they come until Quit() (from any thread, or from the handler).
  void RunLoop();
  void Quit();

  // Ends the window now: IsWindow turns false and later posts fail. The
  // destructor does the same.
  void Destroy();

  struct Queue;

 private:
  Handler handler_;
  std::shared_ptr<Queue> queue_;
  WindowHandle handle_ = kNoWindow;
};

// Queues a message for the window and returns at once; false when the handle
// names no live window.
VANTRO_WINDOW_API bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// True while the handle names a live window.
VANTRO_WINDOW_API bool IsWindow(WindowHandle window);

}  // namespace platform
