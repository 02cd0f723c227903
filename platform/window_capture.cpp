/*
 * Reads a GTK window three ways: a depth-first walk of its visible widgets into lines of text, a
 * PNG grab of its drawn surface, and a wait for drawing to settle. WhenWindowSettled
 * heap-allocates a PendingSettle shared by a draw handler and two timeouts. Whichever timeout
 * fires first calls Finish, which tears down the rest, frees the record and then runs the
 * continuation.
 */
#include "platform/window_capture.h"

#include <string>

namespace platform {

namespace {

constexpr unsigned kSettleMs = 150;
// A window that is already drawn may not draw again: go on anyway then.
constexpr unsigned kLongestWaitMs = 2000;

void CollectTexts(GtkWidget* widget, std::string& out) {
  // An invisible widget hides its whole subtree.
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    out += gtk_label_get_text(GTK_LABEL(widget));
    out += '\n';
  } else if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) {
    out += gtk_button_get_label(GTK_BUTTON(widget));
    out += '\n';
    // A labelled button returns here so that its inner label isn't listed a second time.
    return;
  } else if (GTK_IS_PROGRESS_BAR(widget)) {
    // The fraction is rounded to a whole percent: 0.456 gives 45.6 + 0.5 = 46.
    out += "progress " + std::to_string(static_cast<int>(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget)) * 100 + 0.5)) +
           "%\n";
  } else if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    for (int c = 0; c < static_cast<int>(gtk_tree_view_get_n_columns(GTK_TREE_VIEW(widget))); ++c) {
      const char* title = gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(widget), c));
      out += c ? " | " : "columns: ";
      out += title ? title : "";
    }
    out += '\n';
    if (!model) return;
    GtkTreeIter iter;
    int textColumns = gtk_tree_model_get_n_columns(model);
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
      std::string row = "row:";
      for (int c = 0; c < textColumns; ++c) {
        // Only string-typed model columns are printed; gtk_tree_model_get hands back a copy of the
        // string, which is freed after use.
        if (gtk_tree_model_get_column_type(model, c) != G_TYPE_STRING) continue;
        gchar* value = nullptr;
        gtk_tree_model_get(model, &iter, c, &value, -1);
        row += " | ";
        row += value ? value : "";
        g_free(value);
      }
      out += row + '\n';
    }
    return;
  }
  // gtk_container_forall also visits internal children, not only the ones added by the
  // application.
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) { CollectTexts(child, *static_cast<std::string*>(data)); },
        &out);
  }
}

struct PendingSettle {
  GtkWidget* window;
  std::function<void()> then;
  gulong drawHandler = 0;
  guint settleSource = 0;
  guint longestSource = 0;
};

// Stops waiting, then hands over to the continuation.
void Finish(PendingSettle* p) {
  // Both sources and the draw handler must go before the delete, or a later callback would use
  // freed memory. The continuation is moved out first and run last, so it may start another wait
  // on the same window.
  if (p->settleSource) g_source_remove(p->settleSource);
  if (p->longestSource) g_source_remove(p->longestSource);
  g_signal_handler_disconnect(p->window, p->drawHandler);
  auto then = std::move(p->then);
  delete p;
  if (then) then();
}

gboolean OnSettled(gpointer data) {
  auto* p = static_cast<PendingSettle*>(data);
  // Zeroed so that Finish doesn't remove a source which GLib removes itself on return.
  p->settleSource = 0;  // this source ends by returning G_SOURCE_REMOVE
  Finish(p);
  return G_SOURCE_REMOVE;
}

gboolean OnLongestWait(gpointer data) {
  auto* p = static_cast<PendingSettle*>(data);
  p->longestSource = 0;
  Finish(p);
  return G_SOURCE_REMOVE;
}

// Every drawing restarts the settle timer; the continuation follows the last one.
gboolean OnDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto* p = static_cast<PendingSettle*>(data);
  if (p->settleSource) g_source_remove(p->settleSource);
  p->settleSource = g_timeout_add(kSettleMs, OnSettled, p);
  return FALSE;
}

}  // namespace

std::string CollectWindowTexts(GtkWidget* window) {
  std::string out;
  CollectTexts(window, out);
  return out;
}

bool SaveWindowScreenshot(GtkWidget* window, const std::filesystem::path& file) {
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  // A widget that isn't realized has no GdkWindow. The grab covers the whole window from its
  // origin.
  GdkPixbuf* pixbuf = gdkWindow ? gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                               gdk_window_get_height(gdkWindow))
                                : nullptr;
  if (!pixbuf) return false;
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

void WhenWindowSettled(GtkWidget* window, std::function<void()> then) {
  auto* pending = new PendingSettle{window, std::move(then)};
  pending->drawHandler = g_signal_connect_after(window, "draw", G_CALLBACK(OnDraw), pending);
  pending->longestSource = g_timeout_add(kLongestWaitMs, OnLongestWait, pending);
  // Queuing a draw makes the settle timer start even when nothing else changes; the 2 s timeout
  // still covers a window that never draws.
  gtk_widget_queue_draw(window);
}

}  // namespace platform
