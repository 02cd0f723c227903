#include "control/dialog_relay.h"

#include <gtk/gtk.h>
#include <webkit2/webkit-web-extension.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <map>

namespace lunet {
namespace {

std::map<uint64_t, uint64_t>& HostWindows() {  // page id -> the host's X11 window
  static auto* windows = new std::map<uint64_t, uint64_t>;
  return *windows;
}

uint64_t currentPage = 0;  // the page whose call is running, 0 for none

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kHostWindowMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64))
    HostWindows()[webkit_web_page_get_id(page)] = g_variant_get_uint64(parameters);
  return TRUE;
}

#ifdef GDK_WINDOWING_X11
GdkWindow* HostWindow(GdkDisplay* display) {
  auto found = HostWindows().find(currentPage);
  if (found == HostWindows().end() || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(found->second));
}

void MakeTransient(GtkWidget* widget, gpointer host) {
  if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_set_transient_for(window, GDK_WINDOW(host));
}

// Centres the window over the host's window, at the size it has now.
void CentreOver(GtkWindow* window, GdkWindow* host, int width, int height) {
  int x = 0, y = 0;
  gdk_window_get_origin(host, &x, &y);
  gtk_window_move(window, x + (gdk_window_get_width(host) - width) / 2, y + (gdk_window_get_height(host) - height) / 2);
}

// The window's first real size may differ from the one asked for before it
// showed: centred again once, at that size.
void OnFirstAllocation(GtkWidget* widget, GdkRectangle* allocation, gpointer host) {
  g_object_ref(host);  // disconnecting drops the handler's reference
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnFirstAllocation), host);
  CentreOver(GTK_WINDOW(widget), GDK_WINDOW(host), allocation->width, allocation->height);
  g_object_unref(host);
}

// A top-level window about to show during a page's call: centred over the
// host's window and kept a transient of it.
gboolean OnWindowShow(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1 || !currentPage) return TRUE;
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(widget) || gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL) return TRUE;
  if (gtk_window_get_transient_for(GTK_WINDOW(widget))) return TRUE;  // one of the dialog's own windows
  GdkWindow* host = HostWindow(gtk_widget_get_display(widget));
  if (!host) return TRUE;
  GtkRequisition natural{};
  gtk_widget_get_preferred_size(widget, nullptr, &natural);
  int dialogWidth = natural.width, dialogHeight = natural.height;
  int defaultWidth = -1, defaultHeight = -1;
  gtk_window_get_default_size(GTK_WINDOW(widget), &defaultWidth, &defaultHeight);
  if (defaultWidth > dialogWidth) dialogWidth = defaultWidth;
  if (defaultHeight > dialogHeight) dialogHeight = defaultHeight;
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_NONE);
  CentreOver(GTK_WINDOW(widget), host, dialogWidth, dialogHeight);
  g_signal_connect_data(widget, "size-allocate", G_CALLBACK(OnFirstAllocation), g_object_ref(host),
                        [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  if (gtk_widget_get_realized(widget)) {
    MakeTransient(widget, host);
    g_object_unref(host);
  } else {
    g_signal_connect_data(widget, "realize", G_CALLBACK(MakeTransient), host,
                          [](gpointer data, GClosure*) { g_object_unref(data); }, G_CONNECT_AFTER);
  }
  return TRUE;
}
#endif

// GTK for the kernel's dialogs, started once, keeping the process's locale;
// then the placement hook.
void PrepareDialogs() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  if (!gdk_display_get_default()) {
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return;  // no display: the dialogs say so themselves
  }
#ifdef GDK_WINDOWING_X11
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WINDOW));
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, OnWindowShow, nullptr, nullptr);
#endif
}

}  // namespace

void RelayDialogsFor(WebKitWebPage* page) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
}

DialogPlacement::DialogPlacement(uint64_t pageId) : previous_(currentPage) {
  PrepareDialogs();
  currentPage = pageId;
}

DialogPlacement::~DialogPlacement() { currentPage = previous_; }

}  // namespace lunet
