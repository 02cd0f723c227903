/*
 * The installer's main window, running the worker on a second thread and showing its progress.
 * Worker calls arrive as closures that Post queues under a lock; one idle callback per closure
 * runs them in order on the GTK thread. SetUp and Item go through Send, which blocks the worker
 * until the handler calls `done`, so the worker's references stay valid. Finished only posts; its
 * handler joins the worker, shows the outcome box and quits the main loop. Cancelling sets a flag
 * that the worker reads between items.
 */
#include "installer/main_dialog.h"

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "installer/dialog_automation.h"
#include "installer/install_worker.h"
#include "installer/message_box.h"
#include "platform/system_restart.h"
#include "platform/text.h"

namespace fenwy {

namespace {

// 361 x 160 dialog units of a 9-point font whose average character is 6 by
// 12 pixels (a dialog unit is a quarter of its width, an eighth of its height).
constexpr int kDialogWidth = 542;
constexpr int kDialogHeight = 240;
constexpr int kIconSize = 16;

constexpr char kTitle[] = "驱动程序安装工具";
constexpr char kInstalling[] = "正在安装...";
constexpr char kInstalled[] = "安装完成";
constexpr char kFailed[] = "安装失败";
constexpr char kGrey[] = "#808080";
constexpr char kBlack[] = "#000000";

// Model columns. The four view columns map to kDescColumn + c, with the icon drawn in the first.
enum Column { kIconColumn, kDescColumn, kVersionColumn, kProviderColumn, kStatusColumn, kColumnCount };

struct ListColumn {
  const char* title;
  double fraction;  // of the list's width
};
constexpr ListColumn kListColumns[] = {{"驱动名称", 0.45}, {"驱动版本", 0.19}, {"提供商", 0.2}, {"安装状态", 0.16}};

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// The class icon at list size; null when the class has none that loads.
GdkPixbuf* ClassIcon(const _DRV_CLASS* deviceClass) {
  // The icon bytes are decoded with a loader scaled to kIconSize square.
  if (!deviceClass || !deviceClass->ClassIcon || !deviceClass->ClassIcon->Image) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, kIconSize, kIconSize);
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, deviceClass->ClassIcon->Image, deviceClass->ClassIcon->ImageSize, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The pixbuf belongs to the loader, which is released below, so the caller gets its own
    // reference and must unref it.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // The loader is closed on failure as well, before it is released.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

class MainDialog : public DialogLink {
 public:
  MainDialog(std::filesystem::path installList, std::unique_ptr<CFenwy> engine)
      : installList_(std::move(installList)), engine_(std::move(engine)) {}

  bool Run();

  // Worker side: each call hands the message to the main loop.
  void SetUp(int count) override;
  void Item(const ItemProgress& progress, const ItemTexts& texts, const _DRV_CLASS* deviceClass) override;
  void Finished(Outcome outcome) override;

 private:
  void Build();
  // Hands a message to the dialog's thread, which handles it from its main loop.
  void Post(std::function<void()> message);
  // Runs `handler` on the dialog's thread and waits until it calls done.
  void Send(std::function<void(std::function<void()> done)> handler);
  void HandleItem(const ItemProgress& progress, const ItemTexts& texts, const _DRV_CLASS* deviceClass,
                  std::function<void()> done);
  void HandleFinished(Outcome outcome);
  void AskCancel();
  void FitColumns(int width);

  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnCancelClicked(GtkButton*, gpointer self);
  static void OnListAllocated(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static void ColourCell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer);

  std::filesystem::path installList_;
  std::unique_ptr<CFenwy> engine_;
  // Shared with the worker: cancel is written here and needReboot is read after the run.
  WorkerState state_;
  std::thread worker_;
  std::mutex queueLock_;
  std::deque<std::function<void()>> queue_;
  int count_ = 0;

  GtkWidget* window_ = nullptr;
  GtkWidget* current_ = nullptr;
  GtkWidget* progress_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  GtkWidget* list_ = nullptr;
  GtkListStore* store_ = nullptr;
  // Row of the item last started; the finish message updates its status.
  GtkTreeIter row_{};
  bool hasRow_ = false;
  int listWidth_ = 0;
};

void MainDialog::Build() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "* { font-family: \"宋体\", \"SimSun\", \"WenQuanYi Micro Hei\", sans-serif; font-size: 9pt; }", -1,
                                  nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kDialogWidth, kDialogHeight);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_icon_name(GTK_WINDOW(window_), "system-software-install");
  // The dialog draws its own title bar, so that its title shows with or
  // without a window manager; cancelling greys its close button away.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), kTitle);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window_), header);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  gtk_container_add(GTK_CONTAINER(window_), box);

  current_ = gtk_label_new("正在安装驱动：");
  gtk_label_set_xalign(GTK_LABEL(current_), 0);
  gtk_label_set_ellipsize(GTK_LABEL(current_), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(box), current_, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  progress_ = gtk_progress_bar_new();
  gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), progress_, TRUE, TRUE, 0);
  cancel_ = gtk_button_new_with_label("取消");
  gtk_widget_set_size_request(cancel_, 75, -1);
  gtk_box_pack_start(GTK_BOX(row), cancel_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);

  store_ = gtk_list_store_new(kColumnCount, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  list_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_));
  // The view holds its own reference to the store, so store_ stays usable through list_.
  g_object_unref(store_);
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(list_), FALSE);
  for (int c = 0; c < 4; ++c) {
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, kListColumns[c].title);
    // Fixed sizing lets FitColumns set the widths as fractions of the list.
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_resizable(column, TRUE);
    if (c == 0) {
      GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
      gtk_tree_view_column_pack_start(column, icon, FALSE);
      gtk_tree_view_column_add_attribute(column, icon, "pixbuf", kIconColumn);
    }
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_tree_view_column_pack_start(column, text, TRUE);
    // For c from 0 to 3 this picks desc, version, provider and status.
    gtk_tree_view_column_add_attribute(column, text, "text", kDescColumn + c);
    gtk_tree_view_column_set_cell_data_func(column, text, ColourCell, nullptr, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list_), column);
  }
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  // There is no horizontal scrolling; the columns are sized to fit instead.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), list_);
  gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);

  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(cancel_, "clicked", G_CALLBACK(OnCancelClicked), this);
  g_signal_connect(scroll, "size-allocate", G_CALLBACK(OnListAllocated), this);
  gtk_widget_show_all(window_);
}

void MainDialog::FitColumns(int width) {
  // Unchanged or empty widths do nothing. For width 500 the columns become 225, 95, 100 and 80.
  if (width <= 0 || width == listWidth_) return;
  listWidth_ = width;
  for (int c = 0; c < 4; ++c) {
    int fixed = static_cast<int>(width * kListColumns[c].fraction);
    gtk_tree_view_column_set_fixed_width(gtk_tree_view_get_column(GTK_TREE_VIEW(list_), c), fixed > 1 ? fixed : 1);
  }
}

void MainDialog::OnListAllocated(GtkWidget* scroll, GdkRectangle* allocation, gpointer self) {
  // The client width: inside the frame and without a vertical scroll bar.
  GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroll));
  int barWidth = bar && gtk_widget_get_visible(bar) ? gtk_widget_get_allocated_width(bar) : 0;
  // Two pixels are taken off for the frame, along with the vertical bar's width when it is shown.
  static_cast<MainDialog*>(self)->FitColumns(allocation->width - 2 - barWidth);
}

void MainDialog::ColourCell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                            gpointer) {
  gchar* status = nullptr;
  gtk_tree_model_get(model, iter, kStatusColumn, &status, -1);
  bool installing = false;
  if (status) {
    gchar* folded = g_utf8_casefold(status, -1);
    gchar* wanted = g_utf8_casefold(kInstalling, -1);
    // Case-folded comparison. Rows still installing draw in black; finished or failed rows draw in
    // grey.
    installing = std::string_view(folded) == wanted;
    g_free(folded);
    g_free(wanted);
  }
  g_free(status);
  g_object_set(cell, "foreground", installing ? kBlack : kGrey, nullptr);
}

gboolean MainDialog::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  // The keyboard never closes the dialog.
  return event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_Escape ||
         event->keyval == GDK_KEY_ISO_Enter;
}

gboolean MainDialog::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* dialog = static_cast<MainDialog*>(self);
  // Once a cancel has been confirmed the window is no longer deletable, so further close clicks
  // are ignored.
  if (gtk_window_get_deletable(GTK_WINDOW(dialog->window_))) dialog->AskCancel();
  return TRUE;  // the run's end closes the window, never the close button itself
}

void MainDialog::OnCancelClicked(GtkButton*, gpointer self) { static_cast<MainDialog*>(self)->AskCancel(); }

void MainDialog::AskCancel() {
  // A confirmed cancel is final; repeated requests do not ask again.
  if (state_.cancel.load()) return;
  if (ShowMessageBox(GTK_WINDOW(window_), "您确定要取消驱动程序安装？", "信息", BoxIcon::Question, BoxButtons::YesNo) !=
      BoxAnswer::Yes)
    return;
  gtk_widget_set_sensitive(cancel_, FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
  // The worker sees this only after the current item finishes.
  state_.cancel = 1;
}

void MainDialog::Post(std::function<void()> message) {
  {
    std::lock_guard lock(queueLock_);
    queue_.push_back(std::move(message));
  }
  // Each wake-up handles one message, in the order they were queued.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* dialog = static_cast<MainDialog*>(self);
        std::function<void()> message;
        {
          std::lock_guard lock(dialog->queueLock_);
          // Each idle callback pops exactly one front entry, and there is one callback per push,
          // so the queue is never empty here.
          message = std::move(dialog->queue_.front());
          dialog->queue_.pop_front();
        }
        message();
        return G_SOURCE_REMOVE;
      },
      this);
}

void MainDialog::Send(std::function<void(std::function<void()> done)> handler) {
  auto handled = std::make_shared<std::promise<void>>();
  std::future<void> finished = handled->get_future();
  // The promise is shared so that `done` can be kept and called later, after the handler has
  // returned.
  Post([handler = std::move(handler), handled] { handler([handled] { handled->set_value(); }); });
  // The worker blocks here until the dialog thread calls `done`.
  finished.wait();
}

void MainDialog::SetUp(int count) {
  Send([this, count](std::function<void()> done) {
    count_ = count;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), 0.0);
    done();
  });
}

void MainDialog::Item(const ItemProgress& progress, const ItemTexts& texts, const _DRV_CLASS* deviceClass) {
  // The worker waits until the dialog is done with the record and the texts.
  Send([&, this](std::function<void()> done) { HandleItem(progress, texts, deviceClass, std::move(done)); });
}

void MainDialog::HandleItem(const ItemProgress& progress, const ItemTexts& texts, const _DRV_CLASS* deviceClass,
                            std::function<void()> done) {
  // A start message appends a row marked as installing, shows "index + 1 of count" and scrolls the
  // row into view.
  if (progress.phase == 0) {
    std::string line = "正在安装驱动程序：" + Utf8(texts.desc) + "     (第 " + std::to_string(progress.index + 1) +
                       " 个 /总计 " + std::to_string(progress.count) + " 个)";
    gtk_label_set_text(GTK_LABEL(current_), line.c_str());
    GdkPixbuf* icon = ClassIcon(deviceClass);
    gtk_list_store_append(store_, &row_);
    gtk_list_store_set(store_, &row_, kIconColumn, icon, kDescColumn, Utf8(texts.desc).c_str(), kVersionColumn,
                       Utf8(texts.version).c_str(), kProviderColumn, Utf8(texts.provider).c_str(), kStatusColumn,
                       kInstalling, -1);
    // The list store keeps its own reference, so the one from ClassIcon is dropped.
    if (icon) g_object_unref(icon);
    hasRow_ = true;
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store_), &row_);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list_), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);

    int item = progress.index + 1;
    auto& automation = DialogAutomation::Get();
    // `done` is deferred until automation has captured the settled window, so the worker stays
    // blocked across main loop iterations. At the configured item, a cancel click is simulated
    // first.
    automation.CaptureWhenSettled(window_, "item-" + std::to_string(item), [this, item, done, &automation] {
      if (automation.cancelAtItem() == item) gtk_button_clicked(GTK_BUTTON(cancel_));
      done();
    });
    return;
  }
  // The fraction counts by index, not by finished items. For index 2 of count 5 it is 3 / 5 = 0.6.
  if (count_ > 0)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), static_cast<double>(progress.index + 1) / count_);
  // hasRow_ keeps a finish message with no earlier start row from touching an unset iterator.
  if (hasRow_) gtk_list_store_set(store_, &row_, kStatusColumn, progress.success ? kInstalled : kFailed, -1);
  gtk_widget_queue_draw(list_);
  done();
}

void MainDialog::Finished(Outcome outcome) {
  Post([this, outcome] { HandleFinished(outcome); });
}

void MainDialog::HandleFinished(Outcome outcome) {
  // The worker has already returned from Finished, which only posts, so the join here does not
  // wait on a blocked worker.
  DeleteInstallList(installList_);
  if (worker_.joinable()) worker_.join();
  GtkWindow* owner = GTK_WINDOW(window_);
  switch (outcome) {
    case Outcome::EngineFailed:
      ShowMessageBox(owner, "驱动安装引擎失败，请重新安装", "提示", BoxIcon::Information, BoxButtons::Ok);
      break;
    case Outcome::EmptyList:
      ShowMessageBox(owner, "配置参数错误，请使用正确的参数进行安装", "提示", BoxIcon::Information, BoxButtons::Ok);
      break;
    case Outcome::Cancelled:
      break;
    case Outcome::Done:
      if (!state_.needReboot.load()) {
        ShowMessageBox(owner, "驱动程序已经安装完成", "提示", BoxIcon::Information, BoxButtons::Ok);
      } else if (ShowMessageBox(owner, "驱动程序已经安装完成，需要重启计算机才能生效，现在就重启吗?", "提示",
                                BoxIcon::Question, BoxButtons::YesNo) == BoxAnswer::Yes) {
        // The restart is requested only when a successful install flagged a reboot and the user
        // answered Yes.
        platform::RequestSystemRestart("fenwy");
      }
      break;
  }
  gtk_main_quit();
}

bool MainDialog::Run() {
  Build();
  try {
    // The engine moves into the worker thread, so engine_ is null from here on.
    worker_ = std::thread([this] { RunInstallWorker(installList_, std::move(engine_), *this, state_); });
  } catch (const std::system_error&) {
    gtk_widget_destroy(window_);
    return false;
  }
  gtk_main();
  // HandleFinished normally joins already; this join covers the case where the main loop ends
  // another way.
  if (worker_.joinable()) worker_.join();
  gtk_widget_destroy(window_);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace

bool RunMainDialog(const std::filesystem::path& installList, std::unique_ptr<CFenwy> engine) {
  MainDialog dialog(installList, std::move(engine));
  return dialog.Run();
}

}  // namespace fenwy
