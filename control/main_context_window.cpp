#include "control/main_context_window.h"

#include <glib.h>

namespace lunet {

namespace {

// A source of the main context that becomes ready when a message is posted:
// the poster's thread only sets its ready time (safe from any thread), so no
// object crosses threads outside the window's own locked queue.
gboolean DispatchWhenReady(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_ready_time(source, -1);  // wait for the next post
  return callback ? callback(data) : G_SOURCE_CONTINUE;
}

GSourceFuncs kPostedMessages = {nullptr, nullptr, DispatchWhenReady, nullptr, nullptr, nullptr};

gboolean RunDispatch(gpointer data) {
  // Keeps the window object alive while its handler runs, even when the
  // handler renews or closes it.
  if (auto window = static_cast<std::weak_ptr<platform::MessageWindow>*>(data)->lock()) window->DispatchPending();
  return G_SOURCE_CONTINUE;
}

void FreeWeakWindow(gpointer data) { delete static_cast<std::weak_ptr<platform::MessageWindow>*>(data); }

}  // namespace

struct MainContextWindow::State {
  GMainContext* context = nullptr;  // owned reference
  std::shared_ptr<platform::MessageWindow> window;
  GSource* source = nullptr;  // the window's dispatch source, attached to the context
  ~State() {
    if (source) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    g_main_context_unref(context);
  }
};

MainContextWindow::MainContextWindow(platform::MessageWindow::Handler handler, GMainContext* context)
    : handler_(std::move(handler)), state_(std::make_shared<State>()) {
  state_->context = context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
  Open();
}

MainContextWindow::~MainContextWindow() {
  if (state_->window) state_->window->Destroy();
  state_->window.reset();
}

platform::WindowHandle MainContextWindow::handle() const {
  return state_->window ? state_->window->handle() : platform::kNoWindow;
}

void MainContextWindow::Renew() {
  if (state_->window) state_->window->Destroy();
  Open();
}

void MainContextWindow::Open() {
  if (state_->source) {
    g_source_destroy(state_->source);
    g_source_unref(state_->source);
  }
  auto window = std::make_shared<platform::MessageWindow>(handler_);
  GSource* source = g_source_new(&kPostedMessages, sizeof(GSource));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(source, -1);
  g_source_set_callback(source, RunDispatch, new std::weak_ptr<platform::MessageWindow>(window), FreeWeakWindow);
  g_source_attach(source, state_->context);
  // The wakeup holds its own reference: it may still run on a poster's thread
  // while the window is being closed, and a destroyed source ignores it.
  std::shared_ptr<GSource> wake(g_source_ref(source), g_source_unref);
  window->SetWakeup([wake] { g_source_set_ready_time(wake.get(), 0); });
  state_->source = source;
  state_->window = std::move(window);
}

}  // namespace lunet
