/*
 * Wraps the platform message box with the client's font, its icon choice and an automation hook.
 * It maps the platform's answer back to the client's three answers.
 */
#include "updater/message_box.h"

#include <gtk/gtk.h>

#include "platform/message_box.h"
#include "updater/dialog_automation.h"

namespace halcor {

void ApplyDialogFont() {
  // The flag lives for the whole process, so the CSS provider is added to the default screen only
  // once, however many dialogs call this. The screen holds its own reference after the unref.
  static bool applied = false;
  if (applied) return;
  applied = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "* { font-family: \"宋体\", \"SimSun\", \"WenQuanYi Micro Hei\", sans-serif; font-size: 9pt; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

BoxAnswer ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons) {
  // Counts every box shown in the process, so the N-th box is recorded as "box-N". The count grows
  // even when no automation is running.
  static int boxesShown = 0;
  ApplyDialogFont();
  platform::MessageBoxSpec box;
  box.text = text;
  box.title = title;
  box.iconName = icon == BoxIcon::Question ? "dialog-question" : "dialog-information";
  box.yesNo = buttons == BoxButtons::YesNo;
  box.keepAbove = true;
  // Under automation: record the box once it is drawn, then give the next
  // answer as a click on that button would ("cancel" answers a box with No).
  box.whenShown = [state = "box-" + std::to_string(++boxesShown)](GtkWidget* dialog) {
    auto& automation = DialogAutomation::Get();
    automation.CaptureWhenSettled(dialog, state, [dialog, &automation] {
      std::string answer = automation.NextAnswer();
      SplitTicks(answer);
      platform::AnswerMessageBox(dialog, answer == "cancel" ? "no" : answer);
    });
  };
  switch (platform::ShowMessageBox(box)) {
    case platform::BoxAnswer::Yes: return BoxAnswer::Yes;
    case platform::BoxAnswer::No: return BoxAnswer::No;
    // Any platform answer other than Yes or No, such as a box closed another way, is reported as
    // Ok.
    default: return BoxAnswer::Ok;
  }
}

}  // namespace halcor
