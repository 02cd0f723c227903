// The control's window: a platform message window whose posted messages are
// handled on a GLib main context (the web process's main loop), never on the
// thread that posted them. A post from the kernel's notification thread
// schedules a dispatch on that context; the handler then runs there.
#pragma once

#include <functional>
#include <memory>

#include "platform/window_messages.h"

typedef struct _GMainContext GMainContext;

namespace lunet {

class MainContextWindow {
 public:
  // `context` null: the thread-default main context of the creating thread
  // (the global default when it has none).
  MainContextWindow(platform::MessageWindow::Handler handler, GMainContext* context = nullptr);
  // Destroys the window: queued messages are dropped, later posts fail.
  ~MainContextWindow();
  MainContextWindow(const MainContextWindow&) = delete;
  MainContextWindow& operator=(const MainContextWindow&) = delete;

  platform::WindowHandle handle() const;

  // Ends the current window (its queued messages are dropped and its handle
  // stays invalid) and opens a new one under a new handle. Safe from within
  // the handler.
  void Renew();

  struct State;

 private:
  void Open();

  platform::MessageWindow::Handler handler_;
  std::shared_ptr<State> state_;
};

}  // namespace lunet
