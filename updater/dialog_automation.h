// The update client's automation seam (platform/dialog_automation.h), with
// its states and settings:
//   screenshots "halcor-progress.png" when the worker's final status arrives,
//       "halcor-box-N.png" for the N-th message box, "halcor-message-N.png"
//       and "halcor-update-N.png" for the N-th page dialog of each kind (once
//       its page has loaded)
//   VANTRO_AUTOMATION_ANSWERS=a,b,...      the answers to the boxes and page
//       dialogs, in order: "ok", "yes", "no", "cancel"; each "tick:" before
//       an answer clicks the check box "近期内不要再提示" once first
//   VANTRO_AUTOMATION_CANCEL_AT_PERCENT=n  clicks "取消" once a download
//       progress of n percent or more has been shown
#pragma once

#include <string>

#include "platform/dialog_automation.h"

namespace halcor {

class DialogAutomation : public platform::DialogAutomation {
 public:
  static DialogAutomation& Get();

  int cancelAtPercent() const { return cancelAtPercent_; }

 private:
  DialogAutomation();

  int cancelAtPercent_ = -1;
};

// Splits "tick:tick:ok" into the number of check box clicks and the answer.
int SplitTicks(std::string& answer);

}  // namespace halcor
