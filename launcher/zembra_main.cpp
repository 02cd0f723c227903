// zembra: the program a person starts. Shows the suite's start page in the
// launcher's skinned window and starts the update client beside it.
// Automation: control/host_automation.h (its screenshots show the whole
// window), plus the launcher's own notes and pictures (docs/platform.md).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "control/host_automation.h"
#include "launcher/launcher_log.h"
#include "launcher/launcher_window.h"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "zembra: no display to show the window on (DISPLAY=%s)\n", display ? display : "");
    return 1;
  }
  if (argc > 1) {
    std::fprintf(stderr, "usage: zembra\n");
    return 2;
  }
  LauncherLog();  // names "Zembra.log" before anything is written
  lunet::HostAutomation automation("zembra", lunet::HostAutomation::Area::Window);
  {
    zembra::LauncherWindow window(automation);
    window.Show();
    gtk_main();
  }
  return automation.exitCode();
}
