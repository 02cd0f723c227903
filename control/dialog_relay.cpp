#include "control/dialog_relay.h"

#include <webkit2/webkit-web-extension.h>

namespace lunet {

void ConfigureDialogRelay(const GVariant*) {}

void RelayDialogsFor(WebKitWebPage*) {}

}  // namespace lunet
