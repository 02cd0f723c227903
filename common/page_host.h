// Hosting the suite's web pages in a window (the update client's message and
// update dialogs, the launcher's window): a WebKitGTK view set up the way
// every page of the suite expects its host.
//  - No context menu: a right click shows nothing.
//  - No scroll bars and no border, also when the content is larger than the
//    view (the page is shown from its top left corner).
//  - Keys go to the page first; the host acts only on what the page leaves.
//  - The external object `window.external`: reading a property whose first
//    three characters equal "xxy" (the first three of "xxyyzz"; full-width
//    forms count as their narrow ones, letter case matters) gives "Wibble";
//    any other name throws a ReferenceError "unknown name". Writing a
//    matching name does nothing; writing another name throws the same way.
#pragma once

#include <gtk/gtk.h>

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace page_host {

// A new view (a floating GtkWidget reference, as GTK widgets are made).
// Uses the UI process's API only: the settings, a style sheet and a script
// given to every page before its own scripts run. `context` is the web
// context to run in (the launcher's loads the control); null: the default one.
GtkWidget* CreatePageView(WebKitWebContext* context = nullptr);

// Shows the page at `address` as given: no check is made on it; a page that
// fails to load shows the view's own error page.
void NavigatePage(GtkWidget* view, const std::string& address);

// The script that defines the external object (for tests and other hosts).
const char* ExternalObjectScript();

// The name rule of the external object: the first three characters of
// `name` (UTF-8) against "xxy", full-width forms read as narrow ones.
bool ExternalNameMatches(const std::string& name);

}  // namespace page_host
