// The web context every program that shows the suite's pages with the control
// uses (lunet-host, the launcher): the web process loads the control from the
// program folder's extensions folder and may reach the machine root.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace lunet {

// A new context (the caller owns the reference).
WebKitWebContext* CreateControlWebContext();

}  // namespace lunet
