// The shell's folder browser: the stand-in of the platform's shell library
// (the folder browser dialog and the path of the chosen item), which a
// program loads at run time, so that the toolkit behind the dialog is loaded
// only when a folder is asked for.
// File: libvantro_shell.so in the program folder. Its one export shows a
// modal GTK folder chooser (platform/folder_browser_dialog.h) with no owner
// window, only local folders selectable, and returns when it is closed.
#pragma once

#include <cstddef>

#include "platform/window_messages.h"

#define VANTRO_SHELL_API extern "C" __attribute__((visibility("default")))

namespace platform {

inline constexpr char kShellLibrary[] = "libvantro_shell.so";
inline constexpr char kBrowseForFolderEntry[] = "BrowseForFolderW";

// What the export returns.
enum class FolderChoice : int {
  Chosen = 0,     // a folder was chosen; its path is in the buffer
  Cancelled = 1,  // the person cancelled (or closed the dialog)
  NoPath = 2,     // the chosen item has no local file-system path that fits the buffer
  NotShown = 3,   // nothing could be shown (no display...); the reason buffer says why
};

// owner: the owner window (none: 0); title: the dialog's title (may be null);
// folder: receives the chosen folder's path, terminated, in at most
// folderChars characters; reason: receives why nothing was shown or no path
// was given, terminated and cut to reasonChars characters (may be null).
using BrowseForFolderFn = int (*)(WindowHandle owner, const char16_t* title, char16_t* folder, size_t folderChars,
                                  char16_t* reason, size_t reasonChars);

}  // namespace platform

VANTRO_SHELL_API int BrowseForFolderW(platform::WindowHandle owner, const char16_t* title, char16_t* folder,
                                      size_t folderChars, char16_t* reason, size_t reasonChars);
