#include "launcher/about_dialog.h"

namespace zembra {

void ShowAboutDialog(GtkWindow* parent, GdkPixbuf* icon, const std::function<void(GtkWidget*)>& shown) {
  // Its single button answers GTK_RESPONSE_OK, which is also made the default response.
  GtkWidget* dialog = gtk_dialog_new_with_buttons(kAboutCaption, parent,
                                                  static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                                              GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  "确定", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The dialog draws its own title bar, so its caption shows with or without a window manager.
  GtkWidget* titleBar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(titleBar), kAboutCaption);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titleBar), TRUE);
  // ":close" puts only a close button on the right and nothing on the left.
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(titleBar), ":close");
  gtk_window_set_titlebar(GTK_WINDOW(dialog), titleBar);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  if (icon) gtk_window_set_icon(GTK_WINDOW(dialog), icon);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_container_set_border_width(GTK_CONTAINER(row), 16);
  // Without an icon an empty image still holds the left slot of the row.
  GtkWidget* image = icon ? gtk_image_new_from_pixbuf(icon) : gtk_image_new();
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* version = gtk_label_new(nullptr);
  // The version text is escaped, so markup characters in it show literally inside the bold tags.
  gchar* markup = g_markup_printf_escaped("<b>%s</b>", kAboutVersion);
  gtk_label_set_markup(GTK_LABEL(version), markup);
  g_free(markup);
  gtk_label_set_xalign(GTK_LABEL(version), 0);
  GtkWidget* copyright = gtk_label_new(kAboutCopyright);
  gtk_label_set_xalign(GTK_LABEL(copyright), 0);
  gtk_box_pack_start(GTK_BOX(texts), version, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), copyright, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  if (shown) {
    // The unary plus turns the capture-less lambda into a plain function pointer for G_CALLBACK.
    // The data is the address of `shown`, which stays valid because this function does not return
    // until the dialog is destroyed. Returning FALSE lets other map handlers run.
    g_signal_connect(dialog, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) {
                       (*static_cast<const std::function<void(GtkWidget*)>*>(data))(widget);
                       return FALSE;
                     }),
                     const_cast<std::function<void(GtkWidget*)>*>(&shown));
  }
  gtk_widget_show_all(dialog);
  // Held across the run: the dialog may be destroyed with its parent meanwhile.
  g_object_ref(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
}

}  // namespace zembra
