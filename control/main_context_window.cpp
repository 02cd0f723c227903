#include "control/main_context_window.h"

#include <glib.h>

namespace lunet {

struct MainContextWindow::State {
  // Also held by the wakeups, which may still run on a poster's thread while
  // the window is being closed.
  std::shared_ptr<GMainContext> context;
  std::shared_ptr<platform::MessageWindow> window;  // touched on the context's thread only
};

namespace {

// A scheduled dispatch: one that runs after its window was renewed or closed
// finds the window gone.
struct Dispatch {
  std::weak_ptr<platform::MessageWindow> window;
};

gboolean RunDispatch(gpointer data) {
  auto* dispatch = static_cast<Dispatch*>(data);
  // Keeps the window object alive while its handler runs, even when the
  // handler renews or closes it.
  if (auto window = dispatch->window.lock()) window->DispatchPending();
  return G_SOURCE_REMOVE;
}

void FreeDispatch(gpointer data) { delete static_cast<Dispatch*>(data); }

}  // namespace

MainContextWindow::MainContextWindow(platform::MessageWindow::Handler handler, GMainContext* context)
    : handler_(std::move(handler)), state_(std::make_shared<State>()) {
  GMainContext* owned = context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
  state_->context = std::shared_ptr<GMainContext>(owned, g_main_context_unref);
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
  auto window = std::make_shared<platform::MessageWindow>(handler_);
  std::weak_ptr<platform::MessageWindow> weak = window;
  auto context = state_->context;
  // Runs on the poster's thread: only schedules, never handles.
  window->SetWakeup([context, weak] {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, RunDispatch, new Dispatch{weak}, FreeDispatch);
    g_source_attach(source, context.get());
    g_source_unref(source);
  });
  state_->window = std::move(window);
}

}  // namespace lunet
