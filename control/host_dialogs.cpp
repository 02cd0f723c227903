/*
 * Sends the page its host window's X11 id each time the view commits a load, so the page's control
 * can place dialogs over that window.
 */
#include "control/host_dialogs.h"

#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "control/dialog_relay.h"

namespace lunet {
namespace {

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return;
  guint64 xid = gdk_x11_window_get_xid(gdkWindow);
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(kHostWindowMessage, g_variant_new_uint64(xid)),
                                       nullptr, nullptr, nullptr);
#else
  (void)view;
  (void)window;
#endif
}

}  // namespace

void ServeDialogsOver(WebKitWebView* view, GtkWindow* window) {
  // Realizing creates the GDK window now, so its id exists when the first load commits.
  gtk_widget_realize(GTK_WIDGET(window));
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), window);
}

}  // namespace lunet
