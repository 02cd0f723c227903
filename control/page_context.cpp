#include "control/page_context.h"

#include <webkit2/webkit2.h>

#include "platform/folders.h"
#include "platform/machine_root.h"

namespace lunet {

WebKitWebContext* CreateControlWebContext() {
  WebKitWebContext* context = webkit_web_context_new();
  // The extensions folder holds only the control, so the web process loads
  // nothing else of the program folder.
  auto extensions = platform::ExecutableFolder() / "webextensions";
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  // The kernel works in the machine root (registry, working folder, device
  // database) and starts programs of the program folder: a sandboxed web
  // process must reach both, with the machine root writable.
  webkit_web_context_add_path_to_sandbox(context, platform::MachineRoot().c_str(), FALSE);
  webkit_web_context_add_path_to_sandbox(context, platform::ExecutableFolder().c_str(), TRUE);
  return context;
}

}  // namespace lunet
