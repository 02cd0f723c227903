/*
 * Builds the launcher's borderless main window: a skin painted over the whole client area, a web
 * view at a fixed rectangle showing the local start page, and image close and minimise buttons.
 * Dragging the title strip moves the window. A right click there, or Alt+Space, opens a window
 * menu with minimise, close and About, while Enter and Escape are swallowed before the page sees
 * them. A one-shot timer starts the update client after a delay. The automation object is attached
 * to the view and told of each step; when it has a screenshot folder, the menu and the About
 * dialog are captured once they have settled on screen.
 */
#include "launcher/launcher_window.h"

#include <webkit2/webkit2.h>

#include <sstream>
#include <string>

#include "common/page_host.h"
#include "control/host_dialogs.h"
#include "control/page_context.h"
#include "launcher/about_dialog.h"
#include "launcher/launcher_images.h"
#include "launcher/update_client_start.h"
#include "platform/folders.h"
#include "platform/window_capture.h"

namespace zembra {

namespace {

constexpr int kDefaultWidth = 800, kDefaultHeight = 600;

// The right and bottom edges lie outside the rectangle.
bool Contains(const GdkRectangle& rect, double x, double y) {
  return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

bool IsEnterOrEscape(guint keyval) {
  return keyval == GDK_KEY_Escape || keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter ||
         keyval == GDK_KEY_ISO_Enter;
}

// The start page is web/index.html beside the executable; if that path cannot be turned into a
// file URI, about:blank is used.
std::string StartPageUri() {
  auto page = platform::ExecutableFolder() / "web" / "index.html";
  char* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
  std::string result = uri ? uri : "about:blank";
  g_free(uri);
  return result;
}

}  // namespace

// Turns &-marked labels into GTK mnemonics. "&&" becomes a literal &, a single & becomes _, and a
// literal _ is doubled so GTK shows it. For example "Save && &Exit_x" becomes "Save & _Exit__x". A
// trailing & also becomes _.
std::string GtkMnemonic(const char* text) {
  std::string label;
  for (const char* p = text; *p; ++p) {
    if (*p == '&' && p[1] == '&') {
      label += '&';
      ++p;
    } else if (*p == '&') {
      label += '_';
    } else if (*p == '_') {
      label += "__";
    } else {
      label += *p;
    }
  }
  return label;
}

LauncherWindow::LauncherWindow(lunet::HostAutomation& automation) : automation_(automation) {
  skin_ = LoadImage(kSkinImage);
  icon_ = LoadImage(kIconImage);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The extra reference keeps the window object valid after the close button or menu destroys it,
  // so the destructor's destroy and unref still act on a live object.
  g_object_ref(window_);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_title(GTK_WINDOW(window_), kWindowText);
  if (icon_) gtk_window_set_icon(GTK_WINDOW(window_), icon_);
  // App-paintable lets the draw handler paint the skin in place of the theme background.
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDrawSkin), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  // Connected before the window's own key handling, which hands keys to the
  // focus widget (the page): these handlers see every key first.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKey), this);
  // Destroying the window, by the button, the menu or the destructor, ends the GTK main loop.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The window takes the skin's size; without a skin, the size it was made for.
  GtkWidget* fixed = gtk_fixed_new();
  // For example, an 800 x 600 skin gives an 800 x 600 window; the web view and buttons sit at
  // fixed positions whatever the size.
  int width = skin_ ? gdk_pixbuf_get_width(skin_) : kDefaultWidth;
  int height = skin_ ? gdk_pixbuf_get_height(skin_) : kDefaultHeight;
  gtk_widget_set_size_request(fixed, width, height);
  gtk_container_add(GTK_CONTAINER(window_), fixed);

  WebKitWebContext* context = lunet::CreateControlWebContext();
  view_ = page_host::CreatePageView(context);
  g_object_unref(context);  // the view keeps it
  gtk_widget_set_size_request(view_, kPageRect.width, kPageRect.height);
  gtk_fixed_put(GTK_FIXED(fixed), view_, kPageRect.x, kPageRect.y);

  GdkPixbuf* closeImage = LoadImage(kCloseButtonImage);
  GdkPixbuf* minimiseImage = LoadImage(kMinimiseButtonImage);
  close_ = std::make_unique<ImageButton>(closeImage, [this] { gtk_widget_destroy(window_); });
  minimise_ = std::make_unique<ImageButton>(minimiseImage, [this] { gtk_window_iconify(GTK_WINDOW(window_)); });
  // Each button keeps its own references to the frames cut from these strips, so the strips are
  // released here.
  if (closeImage) g_object_unref(closeImage);
  if (minimiseImage) g_object_unref(minimiseImage);
  close_->PlaceIn(GTK_FIXED(fixed), kCloseX, kButtonY);
  minimise_->PlaceIn(GTK_FIXED(fixed), kMinimiseX, kButtonY);

  BuildWindowMenu();
  lunet::ServeDialogsOver(WEBKIT_WEB_VIEW(view_), GTK_WINDOW(window_));
  automation_.Attach(WEBKIT_WEB_VIEW(view_), window_);
  page_host::NavigatePage(view_, StartPageUri());
  // The source id is kept so that the destructor can remove the timer if it has not fired yet.
  updateClientTimer_ = g_timeout_add(kUpdateClientDelayMs, OnUpdateClientTimer, this);
  automation_.Note("set up");
}

LauncherWindow::~LauncherWindow() {
  // A pending timer would otherwise call back into the freed object.
  if (updateClientTimer_) g_source_remove(updateClientTimer_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  if (skin_) g_object_unref(skin_);
  if (icon_) g_object_unref(icon_);
}

void LauncherWindow::Show() {
  gtk_widget_show_all(window_);
  // Focus goes to the page so that typed keys reach it; the key handlers above still see them
  // first.
  gtk_widget_grab_focus(view_);
}

gboolean LauncherWindow::OnDrawSkin(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<LauncherWindow*>(data);
  double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  if (self->skin_) {
    // Stretched over the whole client area.
    cairo_save(cr);
    cairo_scale(cr, width / gdk_pixbuf_get_width(self->skin_), height / gdk_pixbuf_get_height(self->skin_));
    gdk_cairo_set_source_pixbuf(cr, self->skin_, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  } else {
    // Without a skin the client area is painted a flat light grey.
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.98);
    cairo_paint(cr);
  }
  return FALSE;  // the children draw over it
}

gboolean LauncherWindow::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<LauncherWindow*>(data);
  // Only single presses inside the drag strip are handled; double clicks and presses elsewhere
  // pass on to the children.
  if (event->type != GDK_BUTTON_PRESS || !Contains(kDragStrip, event->x, event->y)) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    // Screen coordinates are given because the move is measured from the pointer's place on the
    // screen.
    gtk_window_begin_move_drag(GTK_WINDOW(self->window_), event->button, static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
    return TRUE;
  }
  if (event->button == GDK_BUTTON_SECONDARY) {
    // A GdkEventButton is a member of the GdkEvent union, so the pointer cast is valid.
    self->PopUpWindowMenu(reinterpret_cast<const GdkEvent*>(event), true);
    return TRUE;
  }
  return FALSE;
}

gboolean LauncherWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<LauncherWindow*>(data);
  // Both press and release of Enter and Escape are eaten; returning TRUE stops them from reaching
  // the page.
  if (IsEnterOrEscape(event->keyval)) return TRUE;  // discarded
  // Alt+Space is acted on only when pressed; its release passes through.
  if (event->type == GDK_KEY_PRESS && event->keyval == GDK_KEY_space && (event->state & GDK_MOD1_MASK)) {
    self->PopUpWindowMenu(reinterpret_cast<const GdkEvent*>(event), false);
    return TRUE;
  }
  return FALSE;
}

gboolean LauncherWindow::OnUpdateClientTimer(gpointer data) {
  auto* self = static_cast<LauncherWindow*>(data);
  // The id is cleared before the work so that the destructor does not remove a source that has
  // already finished.
  self->updateClientTimer_ = 0;
  StartUpdateClient();
  return G_SOURCE_REMOVE;  // once per run
}

void LauncherWindow::BuildWindowMenu() {
  menu_ = gtk_menu_new();
  // Sinking keeps the menu alive until the destructor destroys and unrefs it.
  g_object_ref_sink(menu_);
  gtk_menu_attach_to_widget(GTK_MENU(menu_), window_, nullptr);
  // Every item's activate handler receives this window object as its data.
  auto add = [this](const std::string& label, void (*activate)(GtkMenuItem*, gpointer)) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
    g_signal_connect(item, "activate", G_CALLBACK(activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  };
  add("最小化(_N)", [](GtkMenuItem*, gpointer self) {
    gtk_window_iconify(GTK_WINDOW(static_cast<LauncherWindow*>(self)->window_));
  });
  add("关闭(_C)", [](GtkMenuItem*, gpointer self) { gtk_widget_destroy(static_cast<LauncherWindow*>(self)->window_); });
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  // The About dialog runs its own loop: it opens once the menu has closed.
  add(GtkMnemonic(kAboutEntry), [](GtkMenuItem*, gpointer self) {
    g_idle_add(
        [](gpointer data) {
          static_cast<LauncherWindow*>(data)->ShowAbout();
          return G_SOURCE_REMOVE;
        },
        self);
  });
  gtk_widget_show_all(menu_);
  // The popped-up handler serves only the automation: it notes the menu and, when screenshots are
  // wanted, waits for the menu's toplevel to settle before capturing.
  g_signal_connect(menu_, "popped-up", G_CALLBACK(+[](GtkMenu*, gpointer, gpointer, gboolean, gboolean, gpointer data) {
                     auto* self = static_cast<LauncherWindow*>(data);
                     self->automation_.Note("window-menu shown");
                     if (self->automation_.screenshotFolder().empty()) return;
                     platform::WhenWindowSettled(gtk_widget_get_toplevel(self->menu_),
                                                 [self] { self->CaptureWithMenu("zembra-window-menu"); });
                   }),
                   this);
}

void LauncherWindow::PopUpWindowMenu(const GdkEvent* event, bool atPointer) {
  if (atPointer) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), event);
    return;
  }
  // From the keyboard: below the drag strip's left end.
  GdkRectangle anchor = {kDragStrip.x, kDragStrip.y + kDragStrip.height, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_), gtk_widget_get_window(window_), &anchor, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, event);
}

void LauncherWindow::ShowAbout() {
  automation_.Note("about shown");
  // ShowAboutDialog blocks until the dialog closes, so "about closed" is always noted after it.
  ShowAboutDialog(GTK_WINDOW(window_), icon_, [this](GtkWidget* dialog) {
    if (automation_.screenshotFolder().empty()) return;
    g_object_ref(dialog);  // until the picture is taken, also when it closes first
    platform::WhenWindowSettled(dialog, [this, dialog] {
      // If the dialog is already hidden when it settles, nothing is captured, but the reference is
      // still dropped.
      if (gtk_widget_get_visible(dialog)) {
        platform::SaveWindowScreenshot(dialog, automation_.screenshotFolder() / "zembra-about.png");
        std::string texts = gtk_window_get_title(GTK_WINDOW(dialog));
        std::istringstream lines(platform::CollectWindowTexts(dialog));
        // The title and each collected text line are joined as "title | line1 | line2".
        for (std::string line; std::getline(lines, line);) texts += " | " + line;
        automation_.Note("about texts: " + texts);
      }
      g_object_unref(dialog);
      automation_.Note("about drawn");
    });
  });
  automation_.Note("about closed");
}

// The window with the open menu where it shows over it, as a person sees them.
void LauncherWindow::CaptureWithMenu(const char* name) {
  // The menu is a separate toplevel, so a capture of the window alone lacks it; its pixels are
  // pasted in at its offset from the window.
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  GdkWindow* menuWindow = gtk_widget_get_window(gtk_widget_get_toplevel(menu_));
  if (!gdkWindow || !menuWindow) return;
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                  gdk_window_get_height(gdkWindow));
  GdkPixbuf* menu = gdk_pixbuf_get_from_window(menuWindow, 0, 0, gdk_window_get_width(menuWindow),
                                               gdk_window_get_height(menuWindow));
  if (picture && menu) {
    int x = 0, y = 0, menuX = 0, menuY = 0;
    gdk_window_get_origin(gdkWindow, &x, &y);
    gdk_window_get_origin(menuWindow, &menuX, &menuY);
    GdkRectangle area = {0, 0, gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)};
    // For example, a window origin of (100, 100) and a menu origin of (120, 130) place the menu at
    // (20, 30) in the picture.
    GdkRectangle shown = {menuX - x, menuY - y, gdk_pixbuf_get_width(menu), gdk_pixbuf_get_height(menu)};
    GdkRectangle overlap;
    // Only the part of the menu that overlaps the window is copied; parts outside it are clipped.
    if (gdk_rectangle_intersect(&area, &shown, &overlap))
      gdk_pixbuf_copy_area(menu, overlap.x - shown.x, overlap.y - shown.y, overlap.width, overlap.height, picture,
                           overlap.x, overlap.y);
    auto file = automation_.screenshotFolder() / (std::string(name) + ".png");
    gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
    automation_.Note(std::string(name) + " saved");
  }
  // Each picture is released whenever it was obtained, even when the other one failed and nothing
  // was saved.
  if (picture) g_object_unref(picture);
  if (menu) g_object_unref(menu);
}

}  // namespace zembra
