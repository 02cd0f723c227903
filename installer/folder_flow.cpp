/*
 * Runs the interactive path of the installer: a folder chooser, the install engine building an
 * install list in that folder, then a selection dialog that rewrites the list to hold only the
 * ticked packages. RunFolderFlow calls these in order and returns the list's path with the engine
 * still initialized; on any failure or cancel it uninitializes and drops the engine. Each dialog
 * runs modally through gtk_dialog_run, and under automation an idle callback drives it once it has
 * been drawn and captured.
 */
#include "installer/folder_flow.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "installer/dialog_automation.h"
#include "installer/install_worker.h"
#include "installer/message_box.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace fenwy {

namespace {

// 382 x 190 dialog units at 6 by 12 pixels per average character.
constexpr int kSelectionWidth = 573;
constexpr int kSelectionHeight = 285;
constexpr size_t kValueChars = 260;
// The keys Confirm copies into the rewritten list; "manufactory" is copied although no column
// shows it.
constexpr const char16_t* kKeys[] = {u"desc", u"version", u"date", u"manufactory", u"provider"};

// Store columns: the tick, four shown texts and the hidden section name that Confirm reads back
// for each ticked row.
enum Column { kTickColumn, kDescColumn, kVersionColumn, kDateColumn, kProviderColumn, kSectionColumn, kColumnCount };

struct ListColumn {
  const char* title;
  double fraction;
};
// Width shares of the four view columns; they add up to 1.0.
constexpr ListColumn kListColumns[] = {{"驱动名称", 0.45}, {"驱动版本", 0.2}, {"日期", 0.18}, {"提供商", 0.17}};

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Shows a modal folder chooser and returns the chosen folder, or nothing when it is cancelled,
// closed or yields an empty name.
std::optional<std::filesystem::path> ChooseFolder() {
  // With a header bar the title shows with or without a window manager.
  GtkWidget* chooser = GTK_WIDGET(g_object_new(GTK_TYPE_FILE_CHOOSER_DIALOG, "title", "请指定驱动程序所在目录", "action",
                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "use-header-bar", TRUE, nullptr));
  gtk_dialog_add_button(GTK_DIALOG(chooser), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(chooser), "确定", GTK_RESPONSE_ACCEPT);
  gtk_window_set_default_size(GTK_WINDOW(chooser), 640, 440);
  gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  // Under automation the folder named in VANTRO_AUTOMATION_FOLDER is chosen
  // once the chooser is drawn.
  const char* automated = std::getenv("VANTRO_AUTOMATION_FOLDER");
  struct Choice {
    GtkWidget* chooser;
    std::string folder;
  };
  if (automated) {
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* choice = static_cast<Choice*>(data);
          GtkWidget* dialog = choice->chooser;
          // Copied out before the delete, because the capture callback below runs later and keeps
          // its own copy.
          std::string folder = choice->folder;
          delete choice;
          gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), folder.c_str());
          DialogAutomation::Get().CaptureWhenSettled(dialog, "folder", [dialog, folder] {
            // Stored on the dialog before the response, so the code after gtk_dialog_run takes
            // this name instead of asking the chooser.
            g_object_set_data_full(G_OBJECT(dialog), "automated-folder", g_strdup(folder.c_str()), g_free);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
          });
          return G_SOURCE_REMOVE;
        },
        new Choice{chooser, automated});
  }
  std::optional<std::filesystem::path> folder;
  // gtk_dialog_run blocks in a nested main loop until a response, which is where the idle callback
  // above runs.
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    auto* named = static_cast<const char*>(g_object_get_data(G_OBJECT(chooser), "automated-folder"));
    gchar* chosen = named ? g_strdup(named) : gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (chosen && *chosen) folder = std::filesystem::path(chosen);
    g_free(chosen);
  }
  // Destroyed, then pending events drained, so the chooser is gone from the screen before the next
  // window opens.
  gtk_widget_destroy(chooser);
  while (gtk_events_pending()) gtk_main_iteration();
  return folder;
}

// State shared by the selection dialog and its automation; it lives on RunSelectionDialog's stack
// and the idle callback holds a pointer to it.
struct Selection {
  GtkWidget* dialog = nullptr;
  GtkWidget* all = nullptr;
  GtkListStore* store = nullptr;
  std::filesystem::path installList;
};

// Returning true stops the key here, so Enter does not press the default 确定 and Escape does not
// cancel; the dialog ends only through its buttons or the close button.
gboolean SwallowEnterAndEscape(GtkWidget*, GdkEventKey* event, gpointer) {
  return event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_Escape ||
         event->keyval == GDK_KEY_ISO_Enter;
}

void TickAll(GtkListStore* store, bool tick) {
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter); ok;
       ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter))
    gtk_list_store_set(store, &iter, kTickColumn, tick, -1);
}

// "确定": keeps the ticked sections, or refuses when rows exist but none is ticked.
bool Confirm(Selection& s) {
  std::vector<std::u16string> ticked;
  int rows = 0;
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(s.store), &iter); ok;
       ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(s.store), &iter)) {
    ++rows;
    gboolean tick = FALSE;
    gchar* section = nullptr;
    // gtk_tree_model_get hands back an allocated copy of the section string, hence the g_free
    // below.
    gtk_tree_model_get(GTK_TREE_MODEL(s.store), &iter, kTickColumn, &tick, kSectionColumn, &section, -1);
    if (tick) ticked.push_back(platform::Utf8ToUtf16(section ? section : ""));
    g_free(section);
  }
  // With no rows at all an empty selection is accepted, and the list is rewritten empty.
  if (ticked.empty() && rows > 0) {
    ShowMessageBox(GTK_WINDOW(s.dialog), "您还没有选择任何一项，请重新选择", "信息", BoxIcon::Information, BoxButtons::Ok);
    return false;
  }
  // All values are read before DeleteInstallList runs, so the writes below take them from memory
  // rather than from the list they replace.
  std::vector<std::vector<std::u16string>> values;
  for (const auto& section : ticked) {
    std::vector<std::u16string> v;
    for (const char16_t* key : kKeys) v.push_back(platform::GetProfileString(s.installList, section, key, u"", kValueChars));
    values.push_back(std::move(v));
  }
  DeleteInstallList(s.installList);
  // Writes back only the ticked sections and only the five keys, in row order.
  for (size_t i = 0; i < ticked.size(); ++i)
    for (size_t k = 0; k < std::size(kKeys); ++k) platform::WriteProfileString(s.installList, ticked[i], kKeys[k], values[i][k]);
  return true;
}

// Under automation (VANTRO_AUTOMATION_SELECT): "all", "none", "cancel" or row
// numbers from 1 ("1,3"); the rows are ticked as a click would tick them,
// then "确定" (or "取消") is pressed. When "确定" is refused, "取消" follows.
void AutomateSelection(Selection& s, const std::string& plan) {
  if (plan == "cancel") {
    gtk_dialog_response(GTK_DIALOG(s.dialog), GTK_RESPONSE_CANCEL);
    return;
  }
  if (plan == "all") {
    // Setting the check button fires its toggled handler, which ticks every row just as a click
    // would.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s.all), TRUE);
  } else if (plan != "none") {
    std::stringstream list(plan);
    std::string number;
    while (std::getline(list, number, ',')) {
      GtkTreeIter iter;
      // atoi gives 0 for text that is not a number, and numbers past the last row find no child;
      // both are skipped.
      int n = std::atoi(number.c_str());
      if (n > 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(s.store), &iter, nullptr, n - 1))
        gtk_list_store_set(s.store, &iter, kTickColumn, TRUE, -1);
    }
  }
  // "all", "none" and row lists all end by pressing 确定; "none" on a non-empty list is refused by
  // Confirm.
  gtk_dialog_response(GTK_DIALOG(s.dialog), GTK_RESPONSE_OK);
}

}  // namespace

// Shows the package selection for an install list until it is confirmed, cancelled or closed; true
// only when Confirm accepted the ticks and rewrote the list.
bool RunSelectionDialog(const std::filesystem::path& installList) {
  Selection s;
  s.installList = installList;
  s.dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(s.dialog), "请选择需要安装的驱动程序");
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), "请选择需要安装的驱动程序");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(s.dialog), header);
  gtk_window_set_default_size(GTK_WINDOW(s.dialog), kSelectionWidth, kSelectionHeight);
  gtk_window_set_resizable(GTK_WINDOW(s.dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(s.dialog), GTK_WIN_POS_CENTER);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(s.dialog), "确定", GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(s.dialog), "取消", GTK_RESPONSE_CANCEL);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  g_signal_connect(s.dialog, "key-press-event", G_CALLBACK(SwallowEnterAndEscape), nullptr);

  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(s.dialog));
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  gtk_box_set_spacing(GTK_BOX(box), 6);

  // One row per section of the install list, in the order the sections come back.
  auto sections = platform::GetProfileSectionNames(installList);
  char text[256];
  std::snprintf(text, sizeof text, "在指定的目录下，共计发现 %d 个驱动程序，请选择需要安装的驱动程序",
                static_cast<int>(sections.size()));
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);

  s.store = gtk_list_store_new(kColumnCount, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                               G_TYPE_STRING);
  for (const auto& section : sections) {
    GtkTreeIter iter;
    gtk_list_store_append(s.store, &iter);
    // Each value is read from the list per key; an absent key shows an empty cell.
    auto value = [&](const char16_t* key) { return Utf8(platform::GetProfileString(installList, section, key, u"", kValueChars)); };
    gtk_list_store_set(s.store, &iter, kTickColumn, FALSE, kDescColumn, value(u"desc").c_str(), kVersionColumn,
                       value(u"version").c_str(), kDateColumn, value(u"date").c_str(), kProviderColumn,
                       value(u"provider").c_str(), kSectionColumn, Utf8(section).c_str(), -1);
  }
  GtkWidget* list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(s.store));
  // The view keeps its own reference, so s.store stays valid for as long as the dialog exists.
  g_object_unref(s.store);
  // Width left for the columns after the 10-pixel border on both sides and 2 more pixels; the
  // description column gets (573 - 22) * 0.45 = 247.95, cut to 247.
  const int usable = kSelectionWidth - 20 - 2;
  for (int c = 0; c < 4; ++c) {
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, kListColumns[c].title);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, static_cast<int>(usable * kListColumns[c].fraction));
    if (c == 0) {
      GtkCellRenderer* tick = gtk_cell_renderer_toggle_new();
      gtk_tree_view_column_pack_start(column, tick, FALSE);
      gtk_tree_view_column_add_attribute(column, tick, "active", kTickColumn);
      // Flips the clicked row's tick; the toggle renderer reports the click but does not change
      // the store itself.
      g_signal_connect(tick, "toggled", G_CALLBACK(+[](GtkCellRendererToggle*, gchar* path, gpointer store) {
                         GtkTreeIter iter;
                         if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store), &iter, path)) return;
                         gboolean on = FALSE;
                         gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, kTickColumn, &on, -1);
                         gtk_list_store_set(GTK_LIST_STORE(store), &iter, kTickColumn, !on, -1);
                       }),
                       s.store);
    }
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_tree_view_column_pack_start(column, cell, TRUE);
    // View column c shows store column kDescColumn + c: description, version, date, provider.
    gtk_tree_view_column_add_attribute(column, cell, "text", kDescColumn + c);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list), column);
  }
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  // No horizontal scrolling; the fixed widths fill the row and long texts end in an ellipsis.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), list);
  gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);

  // Ticks or unticks every row when toggled; it does not follow later clicks on single rows.
  s.all = gtk_check_button_new_with_label("选择所有项");
  g_signal_connect(s.all, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer store) {
                     TickAll(GTK_LIST_STORE(store), gtk_toggle_button_get_active(button));
                   }),
                   s.store);
  gtk_box_pack_start(GTK_BOX(box), s.all, FALSE, FALSE, 0);
  gtk_widget_show_all(s.dialog);

  const char* plan = std::getenv("VANTRO_AUTOMATION_SELECT");
  struct Pending {
    Selection* selection;
    std::string plan;
  };
  if (plan) {
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          Selection* sel = pending->selection;
          std::string steps = pending->plan;
          delete pending;
          // The plan runs only after the dialog has been captured as drawn and settled.
          DialogAutomation::Get().CaptureWhenSettled(sel->dialog, "selection",
                                                     [sel, steps] { AutomateSelection(*sel, steps); });
          return G_SOURCE_REMOVE;
        },
        new Pending{&s, plan});
  }

  bool confirmed = false;
  bool refusedOnce = false;
  // Each pass runs the dialog modally again; a refused 确定 loops back with the ticks kept, any
  // other response ends the loop.
  for (;;) {
    int response = gtk_dialog_run(GTK_DIALOG(s.dialog));
    if (response != GTK_RESPONSE_OK) break;
    if (Confirm(s)) {
      confirmed = true;
      break;
    }
    // Refused: the dialog stays; an automated run gives up instead of waiting.
    if (plan && !refusedOnce) {
      refusedOnce = true;
      // Queued to run inside the next gtk_dialog_run, since the dialog is not running at this
      // point; only once per automated run.
      g_idle_add(
          [](gpointer dialog) -> gboolean {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
          },
          s.dialog);
    }
  }
  gtk_widget_destroy(s.dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return confirmed;
}

// Chooses a folder, starts the engine and has it build the install list there, then runs the
// selection; on success the engine stays initialized for the caller, otherwise it is reset to
// null.
std::optional<std::filesystem::path> RunFolderFlow(std::unique_ptr<CFenwy>& engine) {
  auto folder = ChooseFolder();
  if (!folder || folder->empty()) return std::nullopt;
  engine = std::make_unique<CFenwy>();
  // Every failure path below calls Uninit before dropping the engine, including a failed Init.
  if (!engine->Init(0)) {
    engine->Uninit();
    engine.reset();
    ShowMessageBox(nullptr, "初始化驱动安装引擎失败，程序无法继续", "错误", BoxIcon::Error, BoxButtons::Ok);
    return std::nullopt;
  }
  if (!engine->CreateInstallList(platform::PathToUtf16(*folder).c_str())) {
    engine->Uninit();
    engine.reset();
    ShowMessageBox(nullptr, "无法创建安装驱动列表，请检查指定目录下的驱动程序是否合法", "错误", BoxIcon::Error,
                   BoxButtons::Ok);
    return std::nullopt;
  }
  // The list is then taken as kInstallListFileName inside the chosen folder.
  auto installList = *folder / platform::PathFromUtf16(kInstallListFileName);
  // A cancelled or closed selection ends the flow quietly, with no message.
  if (!RunSelectionDialog(installList)) {
    engine->Uninit();
    engine.reset();
    return std::nullopt;
  }
  return installList;
}

}  // namespace fenwy
