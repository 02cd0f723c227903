/*
 * Holds the installer's single automation object, created on first use, with the cancel-at-item
 * setting read once.
 */
#include "installer/dialog_automation.h"

namespace fenwy {

DialogAutomation& DialogAutomation::Get() {
  static DialogAutomation automation;
  return automation;
}

DialogAutomation::DialogAutomation()
    : platform::DialogAutomation("fenwy"),
      cancelAtItem_(platform::AutomationNumber("VANTRO_AUTOMATION_CANCEL_AT_ITEM", 1, 99999, 0)) {}

}  // namespace fenwy
