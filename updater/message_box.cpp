#include "updater/message_box.h"

#include <gtk/gtk.h>

#include "updater/dialog_automation.h"

namespace halcor {

namespace {

int boxesShown = 0;

struct AutomatedBox {
  GtkWidget* dialog;
  std::string state;
};

// Under automation: record the box once it is drawn, then give the next
// answer as a click on that button would.
gboolean StartAutomation(gpointer data) {
  auto* box = static_cast<AutomatedBox*>(data);
  GtkWidget* dialog = box->dialog;
  auto& automation = DialogAutomation::Get();
  automation.CaptureWhenSettled(dialog, box->state, [dialog, &automation] {
    std::string answer = automation.NextAnswer();
    SplitTicks(answer);
    if (answer == "ok") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (answer == "yes") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    if (answer == "no" || answer == "cancel") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  });
  delete box;
  return G_SOURCE_REMOVE;
}

}  // namespace

void ApplyDialogFont() {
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
  ApplyDialogFont();
  const char* iconName = icon == BoxIcon::Question ? "dialog-question" : "dialog-information";
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // The box draws its own title bar, so the title shows with or without a
  // window manager. A Yes/No box can't be closed: only an answer ends it.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), buttons == BoxButtons::Ok);
  gtk_window_set_titlebar(GTK_WINDOW(dialog), header);
  if (buttons == BoxButtons::YesNo) gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_container_set_border_width(GTK_CONTAINER(row), 14);
  GtkWidget* image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(content), row, TRUE, TRUE, 0);

  GtkWidget* first;
  if (buttons == BoxButtons::Ok) {
    first = gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
  } else {
    first = gtk_dialog_add_button(GTK_DIALOG(dialog), "是(_Y)", GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "否(_N)", GTK_RESPONSE_NO);
  }
  gtk_widget_set_can_default(first, TRUE);
  gtk_widget_grab_default(first);
  gtk_widget_grab_focus(first);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  ++boxesShown;
  g_idle_add(StartAutomation, new AutomatedBox{dialog, "box-" + std::to_string(boxesShown)});
  int response;
  do response = gtk_dialog_run(GTK_DIALOG(dialog));
  while (buttons == BoxButtons::YesNo && response != GTK_RESPONSE_YES && response != GTK_RESPONSE_NO);
  gtk_widget_destroy(dialog);
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  return response == GTK_RESPONSE_YES ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace halcor
