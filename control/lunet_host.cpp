// lunet-host [PAGE]: shows one of the suite's pages in a WebKitGTK view with
// the control's extension loaded, until the launcher takes over this role.
// PAGE is a file (relative to the current folder, else to the program
// folder) or a URI; the default is the program folder's web/index.html.
//
// Under automation (tests, demonstrations) the page talks to the host through
// the script message handler "lunetHost":
//   postMessage("screenshot:NAME")  the view as NAME.png in $VANTRO_AUTOMATION_SCREENSHOTS,
//                                   then the event "lunet-host-screenshot" (detail NAME) in the page
//   postMessage("quit:N")           ends the program with exit code N
//   any other text                  appended as a line to $VANTRO_AUTOMATION_MESSAGES
// $VANTRO_AUTOMATION_SCRIPT names a script run in the top frame of every page
// when its document has loaded; $VANTRO_AUTOMATION_TIMEOUT_MS ends the program
// with exit code 124 after that long.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/host_dialogs.h"
#include "platform/folders.h"
#include "platform/machine_root.h"

namespace {

constexpr int kPageWidth = 793;
constexpr int kPageHeight = 551;

struct Host {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string messagesFile;
  std::string screenshotFolder;
  int exitCode = 0;
};

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::string PageUri(const char* argument) {
  if (argument && std::strstr(argument, "://")) return argument;
  std::filesystem::path page = argument ? std::filesystem::path(argument) : std::filesystem::path("web/index.html");
  std::error_code ec;
  if (page.is_relative() && !(argument && std::filesystem::exists(page, ec))) page = platform::ExecutableFolder() / page;
  page = std::filesystem::absolute(page, ec);
  char* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
  std::string result = uri ? uri : "about:blank";
  g_free(uri);
  return result;
}

void AppendLine(const std::string& file, const std::string& line) {
  if (file.empty()) return;
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* name = static_cast<std::string*>(data);
  auto* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(view, result, &error);
  auto* host = static_cast<Host*>(g_object_get_data(G_OBJECT(view), "lunet-host"));
  if (surface) {
    auto file = std::filesystem::path(host->screenshotFolder) / (*name + ".png");
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
  } else {
    std::fprintf(stderr, "lunet-host: screenshot %s failed: %s\n", name->c_str(), error ? error->message : "");
    g_clear_error(&error);
  }
  gchar* literal = g_strescape(name->c_str(), nullptr);
  std::string script = "window.dispatchEvent(new CustomEvent('lunet-host-screenshot', {detail: \"" +
                       std::string(literal) + "\"}));";
  g_free(literal);
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  delete name;
}

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* host = static_cast<Host*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string message = text ? text : "";
  g_free(text);
  if (message.rfind("screenshot:", 0) == 0 && !host->screenshotFolder.empty()) {
    webkit_web_view_get_snapshot(host->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 OnSnapshot, new std::string(message.substr(11)));
  } else if (message.rfind("quit:", 0) == 0) {
    host->exitCode = std::atoi(message.c_str() + 5);
    gtk_widget_destroy(host->window);
  } else {
    AppendLine(host->messagesFile, message);
  }
}

gboolean OnTimeout(gpointer data) {
  auto* host = static_cast<Host*>(data);
  std::fprintf(stderr, "lunet-host: automation time-out\n");
  host->exitCode = 124;
  gtk_widget_destroy(host->window);
  return G_SOURCE_REMOVE;
}

WebKitWebContext* MakeContext() {
  WebKitWebContext* context = webkit_web_context_new();
  // The extensions folder holds only the control, so the web process loads
  // nothing else of the program folder.
  auto extensions = platform::ExecutableFolder() / "webextensions";
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  // The kernel works in the machine root (registry, working folder, device
  // database) and starts programs of the program folder: a sandboxed web
  // process must reach both, with the machine root writable.
  webkit_web_context_add_path_to_sandbox(context, platform::MachineRoot().c_str(), FALSE);
  webkit_web_context_add_path_to_sandbox(context, platform::ExecutableFolder().c_str(), TRUE);
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: lunet-host [PAGE]\n");
    return 2;
  }
  Host host;
  if (const char* file = Env("VANTRO_AUTOMATION_MESSAGES")) host.messagesFile = file;
  if (const char* folder = Env("VANTRO_AUTOMATION_SCREENSHOTS")) host.screenshotFolder = folder;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "lunetHost");
  g_signal_connect(content, "script-message-received::lunetHost", G_CALLBACK(OnScriptMessage), &host);
  if (const char* scriptFile = Env("VANTRO_AUTOMATION_SCRIPT")) {
    std::ifstream in(scriptFile);
    std::stringstream text;
    text << in.rdbuf();
    WebKitUserScript* script =
        webkit_user_script_new(text.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitWebContext* context = MakeContext();
  host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, nullptr));
  g_object_set_data(G_OBJECT(host.view), "lunet-host", &host);
  WebKitSettings* settings = webkit_web_view_get_settings(host.view);
  if (Env("VANTRO_DEBUG_OUTPUT") || Env("VANTRO_AUTOMATION_MESSAGES"))
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(host.window), "驱动管理");
  gtk_window_set_default_size(GTK_WINDOW(host.window), kPageWidth, kPageHeight);
  gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
  g_signal_connect(host.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  lunet::ServeDialogsOver(host.view, GTK_WINDOW(host.window));

  if (const char* timeout = Env("VANTRO_AUTOMATION_TIMEOUT_MS"))
    g_timeout_add(static_cast<guint>(std::strtoul(timeout, nullptr, 10)), OnTimeout, &host);

  webkit_web_view_load_uri(host.view, PageUri(argc > 1 ? argv[1] : nullptr).c_str());
  gtk_widget_show_all(host.window);
  gtk_main();
  g_object_unref(context);
  g_object_unref(content);
  return host.exitCode;
}
