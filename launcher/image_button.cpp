/*
 * Implements a push button drawn on a GtkDrawingArea. The constructor cuts the image into four
 * frames and wires draw and pointer signals to static handlers, which find the object through
 * their data pointer. Enter, motion, leave, press and release update the tracking, hover and
 * pressed flags and queue a redraw. Drawing picks a frame from those flags and the widget's
 * sensitivity, and a release calls onClick only after a primary press when it lands inside a
 * sensitive button.
 */
#include "launcher/image_button.h"

#include "launcher/launcher_images.h"

namespace zembra {

ImageButton::ImageButton(GdkPixbuf* image, std::function<void()> onClick)
    : widget_(gtk_drawing_area_new()), frames_(CutFrames(image)), onClick_(std::move(onClick)) {
  // Sinking the floating reference makes the button own the widget; the destructor drops it.
  g_object_ref_sink(widget_);
  // A drawing area gets no pointer or button events unless these masks are added.
  gtk_widget_add_events(widget_, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                     GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(widget_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(widget_, "enter-notify-event", G_CALLBACK(OnEnter), this);
  g_signal_connect(widget_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(widget_, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(widget_, "button-release-event", G_CALLBACK(OnRelease), this);
}

ImageButton::~ImageButton() {
  // Handlers are disconnected before the reference is dropped, so a widget still held by its
  // container never calls back into a freed object.
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_unref(widget_);
  for (GdkPixbuf* frame : frames_)
    if (frame) g_object_unref(frame);
}

void ImageButton::PlaceIn(GtkFixed* fixed, int x, int y) {
  // 17 x 16 is used when there are no frames, that is when the image was null or narrower than 4
  // pixels.
  int width = frames_[0] ? gdk_pixbuf_get_width(frames_[0]) : 17;
  int height = frames_[0] ? gdk_pixbuf_get_height(frames_[0]) : 16;
  gtk_widget_set_size_request(widget_, width, height);
  gtk_fixed_put(fixed, widget_, x, y);
}

ImageButton::Frame ImageButton::frame() const {
  // Disabled overrides every other state. The pressed frame needs the pointer over the button as
  // well, so pressing and then dragging off shows the normal frame.
  if (!gtk_widget_is_sensitive(widget_)) return kDisabled;
  if (pressed_ && hover_) return kPressed;
  if (hover_) return kHover;
  return kNormal;
}

bool ImageButton::Inside(double x, double y) const {
  // Coordinates are relative to the widget, and the right and bottom edges are outside: on a
  // 17-wide button x = 17 does not count.
  return x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(widget_) &&
         y < gtk_widget_get_allocated_height(widget_);
}

gboolean ImageButton::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<ImageButton*>(data);
  GdkPixbuf* frame = self->frames_[self->frame()];
  // With no frame nothing is drawn, and TRUE still stops further drawing.
  if (!frame) return TRUE;
  // Stretched over the whole button, as the frame may differ from its size.
  double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  // For example, a 17 x 16 frame on a 34 x 32 allocation is scaled by 2 both ways.
  cairo_scale(cr, width / gdk_pixbuf_get_width(frame), height / gdk_pixbuf_get_height(frame));
  gdk_cairo_set_source_pixbuf(cr, frame, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

gboolean ImageButton::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  static_cast<ImageButton*>(data)->PointerAt(event->x, event->y);
  return TRUE;
}

// The pointer coming in is its first move over the button: the X server may
// report the entry alone when the pointer jumps onto the button.
gboolean ImageButton::OnEnter(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  static_cast<ImageButton*>(data)->PointerAt(event->x, event->y);
  return TRUE;
}

void ImageButton::PointerAt(double x, double y) {
  bool inside = Inside(x, y);
  // While the button is held the pointer is grabbed: moving off and back on
  // hides and shows the pressed frame again.
  if (!tracking_ || inside != hover_) {
    tracking_ = inside;
    hover_ = inside;
    gtk_widget_queue_draw(widget_);
  }
}

gboolean ImageButton::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  auto* self = static_cast<ImageButton*>(data);
  // Both flags are cleared, so the next entry redraws.
  self->tracking_ = false;
  self->hover_ = false;
  gtk_widget_queue_draw(self->widget_);
  return TRUE;
}

gboolean ImageButton::OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<ImageButton*>(data);
  // Only single primary presses count; double and triple click events and other buttons are
  // ignored.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return TRUE;
  self->pressed_ = true;
  self->hover_ = self->tracking_ = self->Inside(event->x, event->y);
  gtk_widget_queue_draw(self->widget_);
  return TRUE;
}

gboolean ImageButton::OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<ImageButton*>(data);
  // A release with no recorded press, such as one whose press landed elsewhere, changes nothing.
  if (event->button != GDK_BUTTON_PRIMARY || !self->pressed_) return TRUE;
  self->pressed_ = false;
  bool clicked = self->Inside(event->x, event->y) && gtk_widget_is_sensitive(self->widget_);
  self->hover_ = self->Inside(event->x, event->y);
  gtk_widget_queue_draw(self->widget_);
  // The callback runs last, after the state is reset and a redraw is queued.
  if (clicked && self->onClick_) self->onClick_();
  return TRUE;
}

}  // namespace zembra
