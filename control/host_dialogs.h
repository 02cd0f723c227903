// The host process's side of the dialog relay: shows the dialogs a page's
// control asks for over the host's window and answers when they are closed.
// For every program that shows the suite's pages (lunet-host, the launcher).
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace lunet {

// Tells the context's web processes that this host shows their dialogs.
// Call before the first page loads.
void ServeDialogsFor(WebKitWebContext* context);
// Shows the dialogs of the view's pages over `window`.
void ServeDialogsOver(WebKitWebView* view, GtkWindow* window);

}  // namespace lunet
