#include "control/host_dialogs.h"

#include <webkit2/webkit2.h>

namespace lunet {

void ServeDialogsFor(WebKitWebContext*) {}

void ServeDialogsOver(WebKitWebView*, GtkWindow*) {}

}  // namespace lunet
