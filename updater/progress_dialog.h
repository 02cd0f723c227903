// ChalcorDlg, the update client's progress dialog: the static text, the
// download's progress bar and "取消", captioned with the local title. It
// starts the worker, takes its progress and final status, and on a final
// status runs the message and update steps and the restart question. In
// silent mode it is never shown (no taskbar entry, no error box).
#pragma once

#include "updater/update_config.h"

namespace halcor {

// Shows the dialog and runs the whole flow; returns when it has ended.
// False when the worker could not be started (logged; nothing was shown).
bool RunProgressDialog(CUpdateConfig& config, bool silent);

}  // namespace halcor
