// The folder browser: a GTK 3 folder chooser (select-folder mode, local
// folders only, a button to make a new folder) titled with the caller's text,
// with "确定" and "取消". Modal; the call returns when it is closed.
//
// Owner window: a platform::WindowHandle is one of our message windows, not a
// GTK window, so the dialog has no transient parent; it is centred instead.
//
// Threads: GTK is single-threaded. Calls are serialised by a lock; a process
// that runs its own GTK main loop must call from that loop's thread.
//
// Automation (for tests and unattended runs; what a person sees is unchanged):
//   VANTRO_AUTOMATION_FOLDER=path      the chooser opens on this folder and,
//                                      once settled, "确定" is pressed, so the
//                                      chooser answers with the folder it shows
//   VANTRO_AUTOMATION_FOLDER=cancel    once settled, "取消" is pressed
//   VANTRO_AUTOMATION_SCREENSHOTS=dir  dir/folder-browser.png at that moment
//   VANTRO_AUTOMATION_TEXTS=file.txt   appended at that moment: "== folder-browser",
//                                      the title, then every visible text
#pragma once

#include <string>
#include <string_view>

#include "platform/folder_browser.h"
#include "platform/window_messages.h"

namespace platform {

struct FolderBrowseOutcome {
  FolderChoice choice = FolderChoice::Cancelled;
  std::u16string folder;  // the chosen folder's path, when Chosen
  std::u16string reason;  // why nothing was shown, or why there is no path
};

FolderBrowseOutcome RunFolderBrowserDialog(WindowHandle owner, std::u16string_view title);

}  // namespace platform
