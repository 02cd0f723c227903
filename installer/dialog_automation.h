// The installer's automation seam (platform/dialog_automation.h), with its
// states and one setting of its own:
//   screenshots "fenwy-item-N.png" while item N installs, "fenwy-message-N.png"
//       for the N-th message box of the run
//   VANTRO_AUTOMATION_ANSWERS              "ok", "yes" or "no" per message box
//   VANTRO_AUTOMATION_CANCEL_AT_ITEM=n     clicks "取消" once item n (from 1)
//       has appeared in the list
// Every capture waits until the window has been drawn and has not redrawn
// for 150 ms, so that it shows the settled state.
#pragma once

#include "platform/dialog_automation.h"

namespace fenwy {

class DialogAutomation : public platform::DialogAutomation {
 public:
  static DialogAutomation& Get();

  int cancelAtItem() const { return cancelAtItem_; }

 private:
  DialogAutomation();

  int cancelAtItem_ = 0;
};

}  // namespace fenwy
