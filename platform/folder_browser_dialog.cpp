#include "platform/folder_browser_dialog.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/gtk_display.h"
#include "platform/text.h"
#include "platform/window_capture.h"

namespace platform {
namespace {

constexpr char kCancelKeyword[] = "cancel";
constexpr char kCaptureName[] = "folder-browser";
constexpr int kWidth = 720;
constexpr int kHeight = 480;

// The automation seam: opens on the named folder, records the settled
// chooser, then answers as a person would.
struct Automation {
  GtkWidget* chooser = nullptr;
  std::string folder;  // empty: no automation
  std::string screenshots;
  std::string texts;

  static Automation FromEnvironment() {
    Automation a;
    if (const char* v = std::getenv("VANTRO_AUTOMATION_FOLDER")) a.folder = v;
    if (const char* v = std::getenv("VANTRO_AUTOMATION_SCREENSHOTS")) a.screenshots = v;
    if (const char* v = std::getenv("VANTRO_AUTOMATION_TEXTS")) a.texts = v;
    return a;
  }
  bool cancels() const { return folder == kCancelKeyword; }

  void Record() {
    if (!screenshots.empty())
      SaveWindowScreenshot(chooser, std::filesystem::path(screenshots) / (std::string(kCaptureName) + ".png"));
    if (!texts.empty()) {
      const char* title = gtk_window_get_title(GTK_WINDOW(chooser));
      std::string all = std::string("== ") + kCaptureName + "\n" + (title ? title : "") + "\n";
      all += CollectWindowTexts(chooser);
      std::ofstream(texts, std::ios::binary | std::ios::app) << all;
    }
  }

  static gboolean Start(gpointer data) {
    auto* self = static_cast<Automation*>(data);
    if (!self->cancels()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(self->chooser), self->folder.c_str());
    WhenWindowSettled(self->chooser, [self] {
      self->Record();
      gtk_dialog_response(GTK_DIALOG(self->chooser), self->cancels() ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
    });
    return G_SOURCE_REMOVE;
  }
};

FolderBrowseOutcome ShowModal(std::u16string_view title) {
  std::string caption = Utf16ToUtf8(title);
  // With a header bar the title shows with or without a window manager.
  GtkWidget* chooser =
      GTK_WIDGET(g_object_new(GTK_TYPE_FILE_CHOOSER_DIALOG, "title", caption.c_str(), "action",
                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "use-header-bar", TRUE, nullptr));
  gtk_dialog_add_button(GTK_DIALOG(chooser), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(chooser), "确定", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  // The chooser sizes itself from its saved settings, or else for a large
  // file list; a folder picker opens at a dialog's size.
  g_signal_connect(chooser, "map", G_CALLBACK(+[](GtkWidget* window, gpointer) {
                     gtk_window_resize(GTK_WINDOW(window), kWidth, kHeight);
                   }),
                   nullptr);
  gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER);
  // Only folders of the file system: no remote locations.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);

  Automation automation = Automation::FromEnvironment();
  automation.chooser = chooser;
  if (!automation.folder.empty()) g_idle_add(Automation::Start, &automation);

  FolderBrowseOutcome outcome;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (!chosen || !*chosen) {
      outcome = {FolderChoice::NoPath, {}, u"the chosen item has no local file-system path"};
    } else {
      std::u16string path = Utf8ToUtf16(chosen);
      // A name that is not UTF-8 can't be handed on as text without changing it.
      if (Utf16ToUtf8(path) != chosen)
        outcome = {FolderChoice::NoPath, {}, u"the chosen folder's path is not valid UTF-8"};
      else
        outcome = {FolderChoice::Chosen, std::move(path), {}};
    }
    g_free(chosen);
  }
  gtk_widget_destroy(chooser);
  // Let the window go from the screen before the caller carries on.
  while (gtk_events_pending()) gtk_main_iteration();
  return outcome;
}

}  // namespace

FolderBrowseOutcome RunFolderBrowserDialog(WindowHandle /*owner: no GTK window to attach to*/,
                                           std::u16string_view title) {
  // GTK came in with the library that holds this code, which its caller
  // unloads again; loading it afresh for every dialog gains nothing.
  PinGtk();
  static std::mutex gtkLock;  // GTK is used by one thread at a time
  std::lock_guard lock(gtkLock);
  if (auto why = PrepareGtkDisplay()) return {FolderChoice::NotShown, {}, *why};
  return ShowModal(title);
}

}  // namespace platform
