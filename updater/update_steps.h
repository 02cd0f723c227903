// What the update client does on the dialog's thread once the worker has
// finished: the message step, the update step (the backup wait, forced and
// offered installs) and installing one item.
#pragma once

#include <string>

#include "updater/update_config.h"

namespace halcor {

// Another program of the product signals this event when a system backup has finished.
inline constexpr char kBackupEventName[] = "{0C138AFA-9506-49c4-95F7-DAA6C9C342D2}";

// Shows the server message once: an old or empty message is skipped; a new
// one's id is saved before it is shown (a page in CMessageDlg, a text in a box).
void RunMessageStep(CUpdateConfig& config);

// Waits for the backup, then installs the forced items and offers the
// others (all ready items when prompts are on). 0 when the cancel event
// ended the backup wait, else 1.
int RunUpdateStep(CUpdateConfig& config);

struct InstallOutcome {
  bool started = false;
  int success = 0;  // from the shared install result; 0 when nothing was read
};

// Starts the item's installer from the update folder; with "wait" set,
// waits for it and reads the shared install result.
InstallOutcome InstallItem(CUpdateConfig& config, const UpdateItem& item);

}  // namespace halcor
