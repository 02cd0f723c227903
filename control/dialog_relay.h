// Dialogs that the kernel opens during a page's call (the folder chooser, a
// device's property sheet) are shown by the web process itself, which runs
// the call and so blocks it until the dialog is closed. They belong over the
// page: the host tells each page its window, and the control places every
// window such a call opens over the host's window, as a transient of it.
#pragma once

#include <cstdint>

typedef struct _WebKitWebPage WebKitWebPage;

namespace lunet {

// The message a host sends a page with its top-level window (an X11 window
// id as "t", unsigned 64-bit).
inline constexpr char kHostWindowMessage[] = "lunet.host-window";

// Listens for the host's window message on the page.
void RelayDialogsFor(WebKitWebPage* page);

// While an object lives, windows that open in this process are placed over
// the window of page `pageId`'s host. Prepares the toolkit for dialogs when
// the process has a display (the kernel's dialogs need one).
class DialogPlacement {
 public:
  explicit DialogPlacement(uint64_t pageId);
  ~DialogPlacement();
  DialogPlacement(const DialogPlacement&) = delete;
  DialogPlacement& operator=(const DialogPlacement&) = delete;

 private:
  uint64_t previous_;
};

}  // namespace lunet
