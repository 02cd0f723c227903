// lunet-host [PAGE]: shows one of the suite's pages in a WebKitGTK view with
// the control's extension loaded, in a plain window (the launcher shows the
// start page in the suite's own window). PAGE is a file (relative to the
// current folder, else to the program folder) or a URI; the default is the
// program folder's web/index.html. Automation: control/host_automation.h
// (its screenshots show the view).
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "control/host_automation.h"
#include "control/host_dialogs.h"
#include "control/page_context.h"
#include "platform/folders.h"

namespace {

constexpr int kPageWidth = 793;
constexpr int kPageHeight = 551;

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

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: lunet-host [PAGE]\n");
    return 2;
  }
  lunet::HostAutomation automation("lunet-host", lunet::HostAutomation::Area::View);
  WebKitWebContext* context = lunet::CreateControlWebContext();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "驱动管理");
  gtk_window_set_default_size(GTK_WINDOW(window), kPageWidth, kPageHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  lunet::ServeDialogsOver(view, GTK_WINDOW(window));
  automation.Attach(view, window);

  webkit_web_view_load_uri(view, PageUri(argc > 1 ? argv[1] : nullptr).c_str());
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return automation.exitCode();
}
