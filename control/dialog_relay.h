// Dialogs that the kernel opens during a page's call (the folder chooser, a
// device's property sheet) belong over the page. The web process may have no
// display of its own: the control then hands such dialogs to the host
// process, which shows them over its window, and the call waits until the
// person closes them.
#pragma once

typedef struct _GVariant GVariant;
typedef struct _WebKitWebPage WebKitWebPage;

namespace lunet {

// Reads what the host said about itself when it loaded the extension.
void ConfigureDialogRelay(const GVariant* userData);
// Lets the page's calls show their dialogs through the page's host.
void RelayDialogsFor(WebKitWebPage* page);

}  // namespace lunet
