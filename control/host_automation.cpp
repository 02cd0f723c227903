/*
 * Carries out the requests a page posts to its host. Each script message becomes a string, and
 * HandleMessage routes it to a screenshot, an exit or a line in the messages file. The constructor
 * reads every setting from the environment. Attach must run before the first page loads, since it
 * registers the handler, injects the optional script and starts the optional time-out. Ending
 * destroys the window, and its destroy handler clears both pointers, so a later screenshot step or
 * announcement finds them null and stops.
 */
#include "control/host_automation.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/window_capture.h"

namespace lunet {

namespace {

// An empty variable counts as unset, so setting one to an empty value turns its feature off.
const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Everything the asynchronous snapshot callback needs, since it receives a single data pointer;
// TakeScreenshot allocates it and OnSnapshot deletes it after use.
struct PendingSnapshot {
  HostAutomation* host;
  std::string name;
  std::filesystem::path file;
  const char* program;
};

void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data);

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  // Any script value is converted to its string form; a null conversion becomes an empty message,
  // which is then noted as a line.
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string message = text ? text : "";
  g_free(text);
  static_cast<HostAutomation*>(self)->HandleMessage(message);
}

gboolean OnTimeout(gpointer self) {
  static_cast<HostAutomation*>(self)->End(124);
  return G_SOURCE_REMOVE;
}

}  // namespace

HostAutomation::HostAutomation(const char* program, Area area) : program_(program), area_(area) {
  if (const char* file = Env("VANTRO_AUTOMATION_MESSAGES")) messagesFile_ = file;
  if (const char* folder = Env("VANTRO_AUTOMATION_SCREENSHOTS")) screenshotFolder_ = folder;
  if (const char* script = Env("VANTRO_AUTOMATION_SCRIPT")) scriptFile_ = script;
  // A value of 0, or text strtoul cannot parse, leaves timeoutMs_ at 0, so no time-out is started.
  if (const char* timeout = Env("VANTRO_AUTOMATION_TIMEOUT_MS"))
    timeoutMs_ = static_cast<unsigned>(std::strtoul(timeout, nullptr, 10));
}

void HostAutomation::Attach(WebKitWebView* view, GtkWidget* window) {
  view_ = view;
  window_ = window;
  // However the window ends, the seam no longer touches it.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<HostAutomation*>(self)->Forget();
                   }), this);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler(content, "lunetHost");
  g_signal_connect(content, "script-message-received::lunetHost", G_CALLBACK(OnScriptMessage), this);
  if (!scriptFile_.empty()) {
    std::ifstream in(scriptFile_);
    std::stringstream text;
    text << in.rdbuf();
    WebKitUserScript* script =
        webkit_user_script_new(text.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  if (Env("VANTRO_DEBUG_OUTPUT") || messagesOn())
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  if (timeoutMs_) g_timeout_add(timeoutMs_, OnTimeout, this);
}

void HostAutomation::Note(const std::string& line) const {
  if (messagesFile_.empty()) return;
  std::ofstream out(messagesFile_, std::ios::app);
  out << line << '\n';
}

void HostAutomation::HandleMessage(const std::string& message) {
  // "screenshot:" is 11 characters, so "screenshot:home" saves home.png; without a screenshot
  // folder the message falls through and is noted as a line.
  if (message.rfind("screenshot:", 0) == 0 && !screenshotFolder_.empty()) {
    TakeScreenshot(message.substr(11));
  } else if (message.rfind("quit:", 0) == 0) {
    // Text after "quit:" that atoi cannot read gives exit code 0.
    End(std::atoi(message.c_str() + 5));
  } else {
    Note(message);
  }
}

void HostAutomation::Forget() {
  window_ = nullptr;
  view_ = nullptr;
}

void HostAutomation::End(int code) {
  if (code == 124) std::fprintf(stderr, "%s: automation time-out\n", program_);
  exitCode_ = code;
  // Destroying the window fires its destroy handler, which calls Forget.
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
}

void HostAutomation::TakeScreenshot(const std::string& name) {
  auto file = screenshotFolder_ / (name + ".png");
  if (area_ == Area::View) {
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 OnSnapshot, new PendingSnapshot{this, name, file, program_});
    return;
  }
  // The window may be destroyed before it settles; Forget has then left window_ null, and the step
  // is skipped without an announcement.
  platform::WhenWindowSettled(window_, [this, name, file] {
    if (!window_) return;
    if (!platform::SaveWindowScreenshot(window_, file))
      std::fprintf(stderr, "%s: screenshot %s failed\n", program_, name.c_str());
    AnnounceScreenshot(name);
  });
}

void HostAutomation::AnnounceScreenshot(const std::string& name) {
  if (!view_ || !window_) return;
  // g_strescape escapes quotes and backslashes, so the name stays inside the script's string
  // literal.
  gchar* literal = g_strescape(name.c_str(), nullptr);
  std::string script = "window.dispatchEvent(new CustomEvent('lunet-host-screenshot', {detail: \"" +
                       std::string(literal) + "\"}));";
  g_free(literal);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingSnapshot*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface) {
    cairo_surface_write_to_png(surface, pending->file.c_str());
    cairo_surface_destroy(surface);
  } else {
    std::fprintf(stderr, "%s: screenshot %s failed: %s\n", pending->program, pending->name.c_str(),
                 error ? error->message : "");
    g_clear_error(&error);
  }
  // The page hears of the screenshot whether or not the PNG was written.
  pending->host->AnnounceScreenshot(pending->name);
  delete pending;
}

}  // namespace

}  // namespace lunet
