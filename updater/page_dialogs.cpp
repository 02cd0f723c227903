/*
 * Builds the two modal page dialogs on a fixed layout measured in dialog units, each hosting a web
 * view that loads the given address. Run waits in gtk_dialog_run and maps the OK response to
 * kDialogOk and every other response to kDialogCancel. Under automation, the view's first finished
 * load triggers the next scripted answer, taking a settled-window snapshot first when recording.
 */
#include "updater/page_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <ctime>

#include "common/page_host.h"
#include "platform/text.h"
#include "platform/window_capture.h"
#include "updater/dialog_automation.h"
#include "updater/message_box.h"

namespace halcor {

namespace {

// Dialog units of a 9-point font whose average character is 6 by 12 pixels:
// a quarter of its width, an eighth of its height.
constexpr int X(int units) { return units * 6 / 4; }
// Integer division rounds down: Y(14) is 21 pixels and X(50) is 75 pixels.
constexpr int Y(int units) { return units * 12 / 8; }

// The state of one dialog. It lives on DoModal's stack, and its address is what the load and
// snapshot callbacks receive.
struct PageDialog {
  GtkWidget* dialog = nullptr;
  GtkWidget* fixed = nullptr;
  GtkWidget* view = nullptr;
  GtkWidget* check = nullptr;
  std::string state;
  // Set on the first finished load, so a later load of the same view triggers no second answer.
  bool loaded = false;
};

GtkWidget* AddButton(PageDialog& page, const char* text, int response, int x, int y, int w, int h) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_widget_set_size_request(button, X(w), Y(h));
  gtk_fixed_put(GTK_FIXED(page.fixed), button, X(x), Y(y));
  // The button keeps its response code as object data. The handler reads the code back and sends
  // it to the top-level dialog, which ends gtk_dialog_run.
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     GtkWidget* b = GTK_WIDGET(data);
                     gtk_dialog_response(GTK_DIALOG(gtk_widget_get_toplevel(b)),
                                         GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "response")));
                   }),
                   button);
  g_object_set_data(G_OBJECT(button), "response", GINT_TO_POINTER(response));
  return button;
}

// The fixed area takes its size in dialog units. Its top-left corner holds a 300 by 180 unit view,
// which is 450 by 270 pixels.
void Build(PageDialog& page, const std::string& caption, int width, int height, const std::u16string& address) {
  ApplyDialogFont();
  page.dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(page.dialog), caption.c_str());
  gtk_window_set_modal(GTK_WINDOW(page.dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(page.dialog), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(page.dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(page.dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_icon_name(GTK_WINDOW(page.dialog), "system-software-update");
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), caption.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(page.dialog), header);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(page.dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 0);
  gtk_box_set_spacing(GTK_BOX(content), 0);
  page.fixed = gtk_fixed_new();
  gtk_widget_set_size_request(page.fixed, X(width), Y(height));
  gtk_box_pack_start(GTK_BOX(content), page.fixed, TRUE, TRUE, 0);

  page.view = page_host::CreatePageView();
  gtk_widget_set_size_request(page.view, X(300), Y(180));
  gtk_fixed_put(GTK_FIXED(page.fixed), page.view, 0, 0);
  page_host::NavigatePage(page.view, platform::Utf16ToUtf8(address));
}

// Takes the next scripted answer. Ticks click the check box only when the dialog has one; "ok" or
// "yes" then responds OK, and "cancel" or "no" responds Cancel. Any other word leaves the dialog
// open.
void GiveAnswer(PageDialog* page) {
  auto& automation = DialogAutomation::Get();
  std::string answer = automation.NextAnswer();
  int ticks = SplitTicks(answer);
  for (int i = 0; i < ticks && page->check; ++i) gtk_button_clicked(GTK_BUTTON(page->check));
  if (answer == "ok" || answer == "yes") gtk_dialog_response(GTK_DIALOG(page->dialog), GTK_RESPONSE_OK);
  if (answer == "cancel" || answer == "no") gtk_dialog_response(GTK_DIALOG(page->dialog), GTK_RESPONSE_CANCEL);
}

// The record of a page dialog: the window, with the page drawn in as the
// view rendered it (the web process draws apart from the window itself).
void OnSnapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* page = static_cast<PageDialog*>(data);
  // A failed snapshot gives a null surface, which is passed on as it is; the answer follows either
  // way.
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  int x = 0, y = 0;
  // The view's offset inside the dialog places the page image within the window record.
  gtk_widget_translate_coordinates(page->view, page->dialog, 0, 0, &x, &y);
  DialogAutomation::Get().RecordNow(page->dialog, page->state, surface, x, y);
  if (surface) cairo_surface_destroy(surface);
  GiveAnswer(page);
}

// Under automation: once the page has loaded and the window settled, record
// it and give the next answer.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* page = static_cast<PageDialog*>(data);
  // Only the first WEBKIT_LOAD_FINISHED counts; the started, redirected and committed events are
  // ignored.
  if (event != WEBKIT_LOAD_FINISHED || page->loaded) return;
  page->loaded = true;
  auto& automation = DialogAutomation::Get();
  if (!automation.recording()) {
    GiveAnswer(page);
    return;
  }
  // Waits for the window to settle before asking the view for its visible region, which arrives
  // asynchronously in OnSnapshot.
  platform::WhenWindowSettled(page->dialog, [page] {
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(page->view), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshot, page);
  });
}

int Run(PageDialog& page) {
  // Connected before gtk_dialog_run enters the main loop, where the load started in Build
  // finishes. Disconnected after the run, so later load events no longer reach this stack object.
  g_signal_connect(page.view, "load-changed", G_CALLBACK(OnLoadChanged), &page);
  gtk_widget_show_all(page.dialog);
  gtk_window_present(GTK_WINDOW(page.dialog));
  int response = gtk_dialog_run(GTK_DIALOG(page.dialog));
  g_signal_handlers_disconnect_by_data(page.view, &page);
  gtk_widget_destroy(page.dialog);
  // The close box and Escape give GTK_RESPONSE_DELETE_EVENT, which also counts as cancel.
  return response == GTK_RESPONSE_OK ? kDialogOk : kDialogCancel;
}

// Per-kind counters that name the records "message-N" and "update-N"; they count every dialog
// built.
int messageDialogs = 0;
int updateDialogs = 0;

}  // namespace

int CMessageDlg::DoModal() {
  PageDialog page;
  page.state = "message-" + std::to_string(++messageDialogs);
  Build(page, "来自" + platform::Utf16ToUtf8(title_) + "的消息", 301, 203, address_);
  // "关闭" responds OK, so closing with it returns kDialogOk, while the close box returns
  // kDialogCancel.
  GtkWidget* close = AddButton(page, "关闭", GTK_RESPONSE_OK, 243, 185, 50, 14);
  gtk_widget_set_can_default(close, TRUE);
  gtk_widget_grab_default(close);
  return Run(page);
}

void CUpdateMsgDlg::SwitchPromptsOff(CUpdateConfig& config) {
  config.infoUser = 0;
  // The current time, in seconds since the epoch, becomes the last info time before the whole file
  // is rewritten.
  config.lastInfoTime = static_cast<int64_t>(std::time(nullptr));
  config.SaveLocalConfig();
}

int CUpdateMsgDlg::DoModal() {
  PageDialog page;
  page.state = "update-" + std::to_string(++updateDialogs);
  Build(page, "来自" + platform::Utf16ToUtf8(config_.Title()) + "的升级消息", 301, 206, address_);
  GtkWidget* ok = AddButton(page, "确定", GTK_RESPONSE_OK, 181, 188, 50, 14);
  AddButton(page, "取消", GTK_RESPONSE_CANCEL, 245, 188, 50, 14);
  page.check = gtk_check_button_new_with_label("近期内不要再提示");
  gtk_widget_set_size_request(page.check, X(80), Y(10));
  // Y(191) is 286 pixels, so the box sits at 284, beside the buttons at Y(188), which is 282.
  gtk_fixed_put(GTK_FIXED(page.fixed), page.check, X(3), Y(191) - 2);
  g_signal_connect(page.check, "toggled", G_CALLBACK(+[](GtkToggleButton* box, gpointer config) {
                     // Only a tick changes anything; clearing the box keeps what was saved.
                     if (gtk_toggle_button_get_active(box)) SwitchPromptsOff(*static_cast<CUpdateConfig*>(config));
                   }),
                   &config_);
  // Making "确定" the default means Enter accepts the offer.
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  return Run(page);
}

}  // namespace halcor
