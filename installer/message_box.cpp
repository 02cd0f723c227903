#include "installer/message_box.h"

#include <string>

#include "installer/dialog_automation.h"
#include "platform/message_box.h"

namespace fenwy {

BoxAnswer ShowMessageBox(GtkWindow* owner, const char* text, const char* title, BoxIcon icon, BoxButtons buttons) {
  static int boxesShown = 0;
  platform::MessageBoxSpec box;
  box.owner = owner;
  box.text = text;
  box.title = title;
  box.iconName = icon == BoxIcon::Error      ? "dialog-error-symbolic"
                 : icon == BoxIcon::Question ? "dialog-question-symbolic"
                                             : "dialog-information-symbolic";
  box.yesNo = buttons == BoxButtons::YesNo;
  // Under automation: record the box once it is drawn, then give the next
  // answer, as a click on that button would.
  box.whenShown = [state = "message-" + std::to_string(++boxesShown)](GtkWidget* dialog) {
    auto& automation = DialogAutomation::Get();
    automation.CaptureWhenSettled(dialog, state, [dialog, &automation] {
      platform::AnswerMessageBox(dialog, automation.NextAnswer());
    });
  };
  switch (platform::ShowMessageBox(box)) {
    case platform::BoxAnswer::Yes: return BoxAnswer::Yes;
    case platform::BoxAnswer::No: return BoxAnswer::No;
    default: return BoxAnswer::Ok;
  }
}

}  // namespace fenwy
