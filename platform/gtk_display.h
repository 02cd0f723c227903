// GTK for the dialogs the stand-ins show (the device manager's property
// sheet, the folder browser): the display is opened on first use, in the
// process that asks, and kept for the life of the process.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Nothing when GTK is ready to show a window, else why not: no display named
// (neither DISPLAY nor WAYLAND_DISPLAY set), or the display can't be opened.
// GTK may already be running: started by the host program, or by another
// library of ours that shows dialogs. The process keeps its own locale.
// Call from the one thread that uses GTK.
std::optional<std::u16string> PrepareGtkDisplay();

// Keeps GTK and the libraries it brought loaded for the life of the process:
// once started, GTK can't be unloaded (its types and handlers live on), even
// when the library that brought it in is unloaded again.
void PinGtk();

}  // namespace platform
