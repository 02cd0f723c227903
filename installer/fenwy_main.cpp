// The driver installer: installs the packages of an install list ("install.ini"
// in the packages' folder) with the kernel's install engine and shows the
// progress. Started with " -f" and the list's path; without it, asks for a
// folder of packages and lets the user pick which to install.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "installer/command_line.h"
#include "installer/folder_flow.h"
#include "installer/main_dialog.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  // One installer at a time: a second start ends at once, without a window.
  platform::NamedInstanceLock instance("VANTROCLIENTFENWYMutex");
  if (instance.state() != platform::NamedInstanceLock::State::Held) return 0;

  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) {
    std::fprintf(stderr, "fenwy: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "fenwy: the display %s could not be opened\n", x11 && *x11 ? x11 : wayland);
    return 1;
  }

  auto commandLine = fenwy::JoinCommandLine(argc, argv);
  std::unique_ptr<CFenwy> engine;
  std::filesystem::path installList;
  if (auto listed = fenwy::InstallListFromCommandLine(commandLine)) {
    installList = platform::PathFromUtf16(*listed);
  } else {
    auto chosen = fenwy::RunFolderFlow(engine);
    if (!chosen) return 0;
    installList = *chosen;
  }
  return fenwy::RunMainDialog(installList, std::move(engine)) ? 0 : 1;
}
