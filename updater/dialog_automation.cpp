/*
 * Keeps one process-wide automation instance and strips the check-box prefixes from scripted
 * answers.
 */
#include "updater/dialog_automation.h"

namespace halcor {

DialogAutomation& DialogAutomation::Get() {
  static DialogAutomation automation;
  return automation;
}

DialogAutomation::DialogAutomation()
    : platform::DialogAutomation("halcor"),
      cancelAtPercent_(platform::AutomationNumber("VANTRO_AUTOMATION_CANCEL_AT_PERCENT", 0, 100, -1)) {}

int SplitTicks(std::string& answer) {
  int ticks = 0;
  // Each leading "tick:" is one click: "tick:tick:ok" leaves "ok" and returns 2.
  while (answer.rfind("tick:", 0) == 0) {
    answer.erase(0, 5);
    ++ticks;
  }
  return ticks;
}

}  // namespace halcor
