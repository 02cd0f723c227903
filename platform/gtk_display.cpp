#include "platform/gtk_display.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <mutex>

#include "platform/text.h"

namespace platform {

std::optional<std::u16string> PrepareGtkDisplay() {
  if (gdk_display_get_default()) return std::nullopt;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
  if (!hasX11 && !hasWayland) return u"no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  // The host process keeps its own locale: the dialogs' texts are UTF-8 anyway.
  static std::once_flag keepLocale;  // GTK warns when told twice
  std::call_once(keepLocale, gtk_disable_setlocale);
  if (!gtk_init_check(nullptr, nullptr)) {
    return u"the display " + Utf8ToUtf16(hasX11 ? x11 : wayland) + u" could not be opened";
  }
  return std::nullopt;
}

void PinGtk() { dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); }

}  // namespace platform
