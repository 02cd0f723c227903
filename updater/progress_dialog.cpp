/*
 * Runs the update on a worker thread behind a small GTK window and a nested main loop. The worker
 * reports through config_.notify, which posts each status to the main loop; DeliverStatus drops a
 * status once open_ is false. Progress statuses move the bar. The first other status is final:
 * Finish then runs the steps and ends the loop, while closing before that stops the worker
 * instead.
 */
#include "updater/progress_dialog.h"

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/system_restart.h"
#include "platform/text.h"
#include "platform/thread_priority.h"
#include "updater/dialog_automation.h"
#include "updater/message_box.h"
#include "updater/update_log.h"
#include "updater/update_steps.h"
#include "updater/update_worker.h"

namespace halcor {

namespace {

// 261 x 66 dialog units of a 9-point font (6 by 12 pixels a character).
constexpr int X(int units) { return units * 6 / 4; }
constexpr int Y(int units) { return units * 12 / 8; }

class ChalcorDlg {
 public:
  ChalcorDlg(CUpdateConfig& config, bool silent) : config_(config), silent_(silent) {}
  bool Run();

 private:
  // One posted status. It holds a shared copy of the open flag, which stays alive as long as any
  // pending status holds it, even after the dialog object is gone.
  struct Status {
    ChalcorDlg* dialog;
    std::shared_ptr<std::atomic<bool>> open;
    int kind;
    int value;
  };

  void Build();
  bool StartWorker();
  void StopWorker();
  void OnStatus(int kind, int value);
  void Finish(int result);
  void Close();

  static gboolean DeliverStatus(gpointer data);

  CUpdateConfig& config_;
  bool silent_;
  std::thread worker_;
  // Whether the dialog still takes statuses: a status posted after it was
  // closed is dropped, as a message to a window that is gone would be.
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
  // True from the first final status on; after that, Close and any further statuses are ignored.
  bool finishing_ = false;
  GtkWidget* window_ = nullptr;
  GtkWidget* progress_ = nullptr;
  GtkWidget* cancel_ = nullptr;
};

void ChalcorDlg::Build() {
  ApplyDialogFont();
  const std::string title = platform::Utf16ToUtf8(config_.Title());
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_icon_name(GTK_WINDOW(window_), "system-software-update");
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window_), header);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, X(261), Y(66));
  gtk_container_add(GTK_CONTAINER(window_), fixed);
  GtkWidget* text = gtk_label_new("正在检查和下载更新，请稍候...");
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_fixed_put(GTK_FIXED(fixed), text, X(7), Y(6));
  progress_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(progress_, X(185), Y(17));
  gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(bar, X(185), Y(17));
  gtk_box_set_center_widget(GTK_BOX(bar), progress_);
  gtk_fixed_put(GTK_FIXED(fixed), bar, X(7), Y(29));
  cancel_ = gtk_button_new_with_label("取消");
  gtk_widget_set_size_request(cancel_, X(50), Y(17));
  gtk_fixed_put(GTK_FIXED(fixed), cancel_, X(204), Y(29));

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<ChalcorDlg*>(self)->Close();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(cancel_, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<ChalcorDlg*>(self)->Close(); }), this);
  // Only the contents are marked visible and the window itself is never shown, so nothing appears
  // while the loop runs.
  if (silent_) {
    // Never shown: no window, no taskbar entry.
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_widget_show_all(fixed);
  } else {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
}

gboolean ChalcorDlg::DeliverStatus(gpointer data) {
  // Takes ownership here, so the Status is freed whether or not the dialog still takes it.
  std::unique_ptr<Status> status(static_cast<Status*>(data));
  if (status->open->load()) status->dialog->OnStatus(status->kind, status->value);
  return G_SOURCE_REMOVE;
}

bool ChalcorDlg::StartWorker() {
  auto open = open_;
  // Runs on the worker thread. g_idle_add hands each status to the main loop, so only the main
  // thread touches the widgets.
  config_.notify = [this, open](int kind, int value) {
    g_idle_add(DeliverStatus, new Status{this, open, kind, value});
  };
  // Reset before the thread starts, so no cancel or result left from an earlier run is seen.
  config_.cancelFlag = 0;
  config_.resultCode = kResultNotStarted;
  config_.cancelEvent.Reset();
  const int priority = config_.threadPriority;
  // std::thread throws std::system_error when no thread can be created; that becomes false, and
  // Run logs it.
  try {
    worker_ = std::thread([this, priority] {
      platform::SetCurrentThreadPriority(priority);
      RunUpdateWorker(config_);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ChalcorDlg::StopWorker() {
  if (!worker_.joinable()) return;
  // Raises the cancel flag and the event, then blocks until the worker returns. A second call
  // finds nothing joinable and returns at once.
  config_.cancelFlag = 1;
  config_.cancelEvent.Set();
  worker_.join();
}

void ChalcorDlg::Close() {
  // Once the final status is being handled the steps own the flow.
  if (finishing_) return;
  StopWorker();
  // Any status still queued is dropped from now on.
  open_->store(false);
  gtk_main_quit();
}

void ChalcorDlg::OnStatus(int kind, int value) {
  if (finishing_) return;
  if (kind == kStatusProgress) {
    // The value is taken as a percentage: 45 sets the fraction to 0.45.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), value / 100.0);
    int at = DialogAutomation::Get().cancelAtPercent();
    // A scripted cancel goes through the button, and so through Close. A silent run is never
    // cancelled this way.
    if (at >= 0 && value >= at && !silent_) gtk_button_clicked(GTK_BUTTON(cancel_));
    return;
  }
  finishing_ = true;
  // After this join, Run's own StopWorker finds nothing to join.
  if (worker_.joinable()) worker_.join();  // it has posted its last status
  if (silent_) {
    Finish(value);
    return;
  }
  // Finish runs only after the capture, so the record shows the progress window before any box
  // opens over it.
  DialogAutomation::Get().CaptureWhenSettled(window_, "progress", [this, value] { Finish(value); });
}

void ChalcorDlg::Finish(int result) {
  const std::string title = platform::Utf16ToUtf8(config_.Title());
  // Only a finished update runs the steps. The restart question appears only when the update step
  // returns 1 and config_.rebootNeeded is set.
  if (result == kResultDone) {
    RunMessageStep(config_);
    if (RunUpdateStep(config_) == 1 && config_.rebootNeeded &&
        ShowMessageBox("升级已经完成，需要重启计算机，现在就重启吗?", title + "提示", BoxIcon::Question,
                       BoxButtons::YesNo) == BoxAnswer::Yes)
      platform::RequestSystemRestart("halcor");
  } else if (!silent_ && result != kResultCancelled) {
    ShowMessageBox("升级过程发生错误", "提示", BoxIcon::Information, BoxButtons::Ok);
  }
  open_->store(false);
  gtk_main_quit();
}

bool ChalcorDlg::Run() {
  Build();
  if (!StartWorker()) {
    UpdateLog().Write(u"无法启动升级线程，程序结束");
    gtk_widget_destroy(window_);
    return false;
  }
  gtk_main();
  // By now the worker has normally been joined already. notify is cleared only after the worker is
  // gone, so it is never reset while the worker can still call it.
  StopWorker();
  config_.notify = nullptr;
  gtk_widget_destroy(window_);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace

bool RunProgressDialog(CUpdateConfig& config, bool silent) {
  ChalcorDlg dialog(config, silent);
  return dialog.Run();
}

}  // namespace halcor
