/*
 * Builds and runs a modal GTK dialog from a MessageBoxSpec, and lets automation answer it.
 * ShowMessageBox makes the window, its own header bar, a row with an icon and a wrapped label, and
 * the buttons, then blocks in gtk_dialog_run. A whenShown callback is queued as an idle source, so
 * it runs from that nested loop once the box is up. From there it may call AnswerMessageBox to end
 * the run.
 */
#include "platform/message_box.h"

namespace platform {

namespace {

// Carries the dialog and the callback to the idle source; RunWhenShown takes ownership and deletes
// it.
struct ShownBox {
  GtkWidget* dialog;
  std::function<void(GtkWidget*)> whenShown;
};

gboolean RunWhenShown(gpointer data) {
  auto* box = static_cast<ShownBox*>(data);
  box->whenShown(box->dialog);
  delete box;
  // Removing the source makes the callback run only once.
  return G_SOURCE_REMOVE;
}

}  // namespace

void AnswerMessageBox(GtkWidget* dialog, const std::string& answer) {
  if (answer == "ok") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (answer == "yes") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  if (answer == "no") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
}

BoxAnswer ShowMessageBox(const MessageBoxSpec& box) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
  if (box.owner) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), box.owner);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  }
  if (box.keepAbove) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), box.title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), !box.yesNo);
  gtk_window_set_titlebar(GTK_WINDOW(dialog), header);
  if (box.yesNo) gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_container_set_border_width(GTK_CONTAINER(row), 14);
  GtkWidget* image = gtk_image_new_from_icon_name(box.iconName, GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new(box.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(content), row, TRUE, TRUE, 0);

  GtkWidget* first;
  if (box.yesNo) {
    first = gtk_dialog_add_button(GTK_DIALOG(dialog), "是(_Y)", GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "否(_N)", GTK_RESPONSE_NO);
  } else {
    first = gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
  }
  // The first button becomes the default and takes the focus, so Enter chooses OK or Yes.
  gtk_widget_set_can_default(first, TRUE);
  gtk_widget_grab_default(first);
  gtk_widget_grab_focus(first);
  gtk_widget_show_all(dialog);
  if (box.keepAbove) gtk_window_present(GTK_WINDOW(dialog));
  if (box.whenShown) g_idle_add(RunWhenShown, new ShownBox{dialog, box.whenShown});
  int response;
  // For a Yes/No box, any other response, such as GTK_RESPONSE_DELETE_EVENT, runs the dialog
  // again; an OK box accepts the first response, whatever it is.
  do response = gtk_dialog_run(GTK_DIALOG(dialog));
  while (box.yesNo && response != GTK_RESPONSE_YES && response != GTK_RESPONSE_NO);
  gtk_widget_destroy(dialog);
  // An OK box reports Ok even when it was closed without its button.
  if (!box.yesNo) return BoxAnswer::Ok;
  return response == GTK_RESPONSE_YES ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace platform
