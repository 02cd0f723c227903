// A push button drawn from four image frames (normal, hover, pressed,
// disabled). The hover frame shows from the first mouse move over the button
// until the mouse leaves; the pressed frame while the left button is held
// down over it. A click is a press and a release both over the button.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>

namespace zembra {

class ImageButton {
 public:
  enum Frame { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  // `image` is cut into its frames (the caller keeps its reference).
  ImageButton(GdkPixbuf* image, std::function<void()> onClick);
  ~ImageButton();
  ImageButton(const ImageButton&) = delete;
  ImageButton& operator=(const ImageButton&) = delete;

  GtkWidget* widget() const { return widget_; }
  // Places the button at (x, y) of `fixed`, sized to one frame.
  void PlaceIn(GtkFixed* fixed, int x, int y);
  Frame frame() const;

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean OnEnter(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  void PointerAt(double x, double y);
  bool Inside(double x, double y) const;

  GtkWidget* widget_;
  std::array<GdkPixbuf*, 4> frames_;
  std::function<void()> onClick_;
  bool tracking_ = false;
  bool hover_ = false;
  bool pressed_ = false;
};

}  // namespace zembra
