// The launcher's window: borderless, painted with its skin, with its own
// minimise and close buttons, a drag strip along the top that moves the
// window and opens the window menu, and the start page in a page view with
// the control. Enter and Escape never reach the window or the page, so
// neither closes anything. Two seconds after set-up the update client starts.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "control/host_automation.h"
#include "launcher/image_button.h"

namespace zembra {

inline constexpr char kWindowText[] = "Pelora大管家";
// The About entry of the window menu, as the resource has it ("&" marks the mnemonic).
inline constexpr char kAboutEntry[] = "关于 Zembra(&A)...";

// Layout in pixels of the client area.
inline constexpr GdkRectangle kPageRect = {4, 26, 793, 551};
inline constexpr GdkRectangle kDragStrip = {0, 0, 793, 26};
inline constexpr int kMinimiseX = 750, kCloseX = 771, kButtonY = 4;
inline constexpr unsigned kUpdateClientDelayMs = 2000;

// A label with a mnemonic as GTK writes it: "&" becomes "_", "_" doubles.
std::string GtkMnemonic(const char* text);

class LauncherWindow {
 public:
  explicit LauncherWindow(lunet::HostAutomation& automation);
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Shows the window and gives the page the focus; the program ends when it is closed.
  void Show();

 private:
  static gboolean OnDrawSkin(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnUpdateClientTimer(gpointer self);
  void BuildWindowMenu();
  void PopUpWindowMenu(const GdkEvent* event, bool atPointer);
  void ShowAbout();
  void CaptureWithMenu(const char* name);

  lunet::HostAutomation& automation_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GdkPixbuf* skin_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::unique_ptr<ImageButton> minimise_;
  std::unique_ptr<ImageButton> close_;
  guint updateClientTimer_ = 0;
};

}  // namespace zembra
