// The host's side of the dialogs a page's control opens: the host tells each
// page its window, so that the control shows those dialogs over it. For
// every program that shows the suite's pages (lunet-host, the launcher).
#pragma once

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace lunet {

// Tells every page the view loads that `window` is its window.
void ServeDialogsOver(WebKitWebView* view, GtkWindow* window);

}  // namespace lunet
