// halcor, the update client: started with "/admin" (and by the launcher with
// "/silent /admin"), it fetches the server update document, downloads and
// verifies the product installers, shows the server's message and offers,
// runs the installers and offers a restart when one asks for it.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "updater/command_line.h"
#include "updater/progress_dialog.h"
#include "updater/update_config.h"
#include "updater/update_log.h"

int main(int argc, char** argv) {
  halcor::UpdateLog();
  const std::string commandLine = halcor::JoinCommandLine(argc, argv);
  if (!halcor::HasArgument(commandLine, "/admin")) return 0;

  auto& config = halcor::CUpdateConfig::Get();
  const bool silent = halcor::HasArgument(commandLine, "/silent");
  if (!silent) config.threadPriority = halcor::kThreadPriorityNormal;
  if (!config.LoadLocalConfig()) {
    halcor::UpdateLog().Write(u"本地配置文件错误，无法继续");
    // The log is off unless switched on: a person starting the program by
    // hand still learns why nothing happens.
    std::fprintf(stderr, "halcor: the local configuration %s is missing or can't be read; nothing to do\n",
                 (config.clientFolder / "mdconf.xml").c_str());
    return 1;
  }
  halcor::ApplySilentPeriod(config, static_cast<int64_t>(std::time(nullptr)));

  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) {
    std::fprintf(stderr, "halcor: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "halcor: the display %s could not be opened\n", x11 && *x11 ? x11 : wayland);
    return 1;
  }
  if (!halcor::RunProgressDialog(config, silent)) {
    std::fprintf(stderr, "halcor: the update worker could not be started\n");
    return 1;
  }
  return 0;
}
