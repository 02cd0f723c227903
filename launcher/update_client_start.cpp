#include "launcher/update_client_start.h"

#include "launcher/launcher_log.h"
#include "platform/folders.h"
#include "platform/shell_execute.h"

namespace zembra {

std::filesystem::path UpdateClientProgram() { return platform::ExecutableFolder() / "halcor"; }

bool StartUpdateClient() {
  auto program = UpdateClientProgram();
  // The switches reach the update client as one command-line text, as the
  // platform hands a program its command line; the update client looks for
  // each switch anywhere in it, so it sees both.
  long result = platform::ShellExecute(u"open", program, kUpdateClientCommandLine);
  if (result > 32) return true;
  LauncherLog().Write(u"CreateProcess(%s) failure", platform::PathToUtf16(program));
  return false;
}

}  // namespace zembra
