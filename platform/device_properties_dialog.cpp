/*
 * Shows a device's property sheet as a modal GTK dialog. RunDevicePropertiesDialog pins GTK, loads
 * a database snapshot, finds the device by instance ID and builds its page, then, under one
 * process-wide lock, prepares the display and hands the page to ShowModal. ShowModal builds the
 * dialog from the fixed layout text, fills the heading, the General and Driver grids and the two
 * ID lists, and runs it until it is closed. When automation environment variables are set, a draw
 * handler waits for drawing to settle, then writes a screenshot and a text dump, and may press
 * Close after a delay. The dialog is destroyed and pending events are drained before the call
 * returns.
 */
#include "platform/device_properties_dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/debug_output.h"
#include "platform/device_properties_page.h"
#include "platform/gtk_display.h"
#include "platform/text.h"

namespace platform {
namespace {

// The dialog's layout. The rows of the two grids and the ID lists are filled
// from the device's page when the dialog is built.
constexpr char kLayout[] = R"(<interface>
  <object class="GtkDialog" id="dialog">
    <property name="modal">True</property>
    <property name="window-position">center</property>
    <property name="default-width">560</property>
    <property name="type-hint">dialog</property>
    <child type="titlebar">
      <object class="GtkHeaderBar" id="header">
        <property name="visible">True</property>
        <property name="show-close-button">True</property>
      </object>
    </child>
    <child internal-child="vbox">
      <object class="GtkBox">
        <property name="orientation">vertical</property>
        <property name="spacing">6</property>
        <property name="border-width">12</property>
        <child>
          <object class="GtkBox">
            <property name="visible">True</property>
            <property name="spacing">12</property>
            <property name="margin-bottom">6</property>
            <child>
              <object class="GtkImage" id="icon">
                <property name="valign">start</property>
              </object>
            </child>
            <child>
              <object class="GtkBox">
                <property name="visible">True</property>
                <property name="orientation">vertical</property>
                <property name="spacing">2</property>
                <property name="valign">center</property>
                <child>
                  <object class="GtkLabel" id="heading">
                    <property name="visible">True</property>
                    <property name="xalign">0</property>
                    <property name="wrap">True</property>
                    <property name="wrap-mode">word-char</property>
                    <property name="width-chars">30</property>
                    <property name="max-width-chars">50</property>
                    <property name="selectable">True</property>
                    <attributes>
                      <attribute name="weight" value="bold"/>
                      <attribute name="scale" value="1.2"/>
                    </attributes>
                  </object>
                </child>
                <child>
                  <object class="GtkLabel" id="type">
                    <property name="visible">True</property>
                    <property name="xalign">0</property>
                    <style><class name="dim-label"/></style>
                  </object>
                </child>
              </object>
            </child>
          </object>
        </child>
        <child>
          <object class="GtkLabel">
            <property name="visible">True</property>
            <property name="xalign">0</property>
            <property name="label">General</property>
            <attributes><attribute name="weight" value="bold"/></attributes>
          </object>
        </child>
        <child>
          <object class="GtkGrid" id="general">
            <property name="visible">True</property>
            <property name="margin-start">12</property>
            <property name="margin-bottom">6</property>
            <property name="row-spacing">4</property>
            <property name="column-spacing">12</property>
          </object>
        </child>
        <child>
          <object class="GtkLabel">
            <property name="visible">True</property>
            <property name="xalign">0</property>
            <property name="label">Driver</property>
            <attributes><attribute name="weight" value="bold"/></attributes>
          </object>
        </child>
        <child>
          <object class="GtkGrid" id="driver">
            <property name="visible">True</property>
            <property name="margin-start">12</property>
            <property name="margin-bottom">6</property>
            <property name="row-spacing">4</property>
            <property name="column-spacing">12</property>
          </object>
        </child>
        <child>
          <object class="GtkLabel">
            <property name="visible">True</property>
            <property name="xalign">0</property>
            <property name="label">Hardware IDs</property>
            <attributes><attribute name="weight" value="bold"/></attributes>
          </object>
        </child>
        <child>
          <object class="GtkScrolledWindow" id="hardware-scroll">
            <property name="visible">True</property>
            <property name="margin-start">12</property>
            <property name="margin-bottom">6</property>
            <property name="shadow-type">in</property>
            <property name="overlay-scrolling">False</property>
            <property name="vexpand">True</property>
            <child>
              <object class="GtkTextView" id="hardware-ids">
                <property name="visible">True</property>
                <property name="editable">False</property>
                <property name="cursor-visible">False</property>
                <property name="left-margin">6</property>
                <property name="right-margin">6</property>
                <property name="top-margin">3</property>
                <property name="bottom-margin">3</property>
              </object>
            </child>
          </object>
        </child>
        <child>
          <object class="GtkLabel">
            <property name="visible">True</property>
            <property name="xalign">0</property>
            <property name="label">Compatible IDs</property>
            <attributes><attribute name="weight" value="bold"/></attributes>
          </object>
        </child>
        <child>
          <object class="GtkScrolledWindow" id="compatible-scroll">
            <property name="visible">True</property>
            <property name="margin-start">12</property>
            <property name="shadow-type">in</property>
            <property name="overlay-scrolling">False</property>
            <property name="vexpand">True</property>
            <child>
              <object class="GtkTextView" id="compatible-ids">
                <property name="visible">True</property>
                <property name="editable">False</property>
                <property name="cursor-visible">False</property>
                <property name="left-margin">6</property>
                <property name="right-margin">6</property>
                <property name="top-margin">3</property>
                <property name="bottom-margin">3</property>
              </object>
            </child>
          </object>
        </child>
      </object>
    </child>
    <child type="action">
      <object class="GtkButton" id="close">
        <property name="visible">True</property>
        <property name="label">_Close</property>
        <property name="use-underline">True</property>
        <property name="can-default">True</property>
      </object>
    </child>
    <action-widgets>
      <action-widget response="close" default="true">close</action-widget>
    </action-widgets>
  </object>
</interface>)";

// ID lists show up to this many lines; longer lists scroll instead of
// stretching the dialog.
constexpr int kMaxIdLines = 7;
// Even an empty list, shown as None, gets room for two lines.
constexpr int kMinIdLines = 2;
// The class icon's size in the heading.
constexpr int kIconSize = 32;
// The automation takes its screenshot once the dialog has stopped redrawing
// for this long, so that it shows the settled layout.
constexpr unsigned kSettleMs = 150;

// GTK takes UTF-8, so every text from the page passes through this.
std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Looks up an object by its id in kLayout; the builder owns it.
GtkWidget* Widget(GtkBuilder* builder, const char* id) { return GTK_WIDGET(gtk_builder_get_object(builder, id)); }

// Labels of both grids share one width, so that their values line up.
void AddRows(GtkGrid* grid, GtkSizeGroup* labels, const std::vector<PropertyRow>& rows) {
  // Long IDs wrap anywhere; a hyphen at the break would read as part of the ID.
  PangoAttrList* noHyphens = pango_attr_list_new();
  // One attribute list serves every value label in the grid.
  pango_attr_list_insert(noHyphens, pango_attr_insert_hyphens_new(FALSE));
  // Each row takes one grid row, with its label in column 0 and its value in column 1.
  int top = 0;
  for (const auto& row : rows) {
    GtkWidget* label = gtk_label_new(Utf8(row.label).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Top alignment keeps the label level with the first line of a value that wraps.
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
    gtk_size_group_add_widget(labels, label);

    GtkWidget* value = gtk_label_new(Utf8(row.value).c_str());
    gtk_label_set_xalign(GTK_LABEL(value), 0);
    gtk_label_set_line_wrap(GTK_LABEL(value), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
    // Wrapping labels need a least width, or the window sizes itself for
    // labels one character wide, and so far too tall.
    gtk_label_set_width_chars(GTK_LABEL(value), 40);
    gtk_label_set_max_width_chars(GTK_LABEL(value), 50);
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    gtk_label_set_attributes(GTK_LABEL(value), noHyphens);
    // hexpand lets the values, not the labels, take any extra width of the window.
    gtk_widget_set_hexpand(value, TRUE);

    gtk_grid_attach(grid, label, 0, top, 1, 1);
    gtk_grid_attach(grid, value, 1, top, 1, 1);
    ++top;
  }
  pango_attr_list_unref(noHyphens);
  // Widgets made in code start hidden, so the new rows are shown here.
  gtk_widget_show_all(GTK_WIDGET(grid));
}

void AddNote(GtkGrid* grid, const char* text) {
  GtkWidget* note = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(note), 0);
  // The note spans both columns of the first row, and is only used when the grid gets no rows.
  gtk_grid_attach(grid, note, 0, 0, 2, 1);
  gtk_widget_show(note);
}

// Fills an ID list and gives its scrolled window room for up to kMaxIdLines.
void FillIds(GtkWidget* view, GtkWidget* scroll, const std::vector<std::u16string>& ids) {
  std::string text;
  // One ID per line: two IDs give "A\nB", with no trailing newline.
  for (const auto& id : ids) text += (text.empty() ? "" : "\n") + Utf8(id);
  if (ids.empty()) text = "None";
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);

  // Line height is measured in the view's own font, with text that has both an ascender and a
  // descender.
  PangoLayout* layout = gtk_widget_create_pango_layout(view, "Xg");
  int lineHeight = 0;
  pango_layout_get_pixel_size(layout, nullptr, &lineHeight);
  g_object_unref(layout);
  // Worked: 0 IDs reserve 2 lines, 4 IDs reserve 4, and 12 IDs reserve 7 and scroll.
  int lines = std::clamp(static_cast<int>(ids.size()), kMinIdLines, kMaxIdLines);
  int margins = gtk_text_view_get_top_margin(GTK_TEXT_VIEW(view)) + gtk_text_view_get_bottom_margin(GTK_TEXT_VIEW(view));
  // With a 17-pixel line and 3 IDs, the minimum height is 3*17 + 3 + 3 = 57 pixels; the two
  // margins come from the layout.
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), lines * lineHeight + margins);
}

void SetIcon(GtkWidget* image, const std::filesystem::path& file) {
  if (file.empty()) return;
  // The picture is scaled to fit within 32 by 32 pixels, keeping its proportions. The load error
  // is not kept.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), kIconSize, kIconSize, nullptr);
  if (!pixbuf) return;  // an unreadable icon leaves the heading without one
  gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
  g_object_unref(pixbuf);
  // The icon widget starts hidden in the layout and is shown only once a picture has been set.
  gtk_widget_show(image);
}

// Every text the dialog shows, in widget order.
void CollectTexts(GtkWidget* widget, std::string& out) {
  // A hidden widget is skipped along with all its children, so the output matches what is on
  // screen.
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    out += gtk_label_get_text(GTK_LABEL(widget));
    out += '\n';
  } else if (GTK_IS_TEXT_VIEW(widget)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // FALSE leaves out text that tags hide.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    out += text;
    out += '\n';
    g_free(text);
  }
  // forall also visits internal children, such as the dialog's content box and action area.
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { CollectTexts(child, *static_cast<std::string*>(data)); }, &out);
  }
}

// The automation seam: screenshot, texts and the Close press, driven from the
// dialog's own main loop.
struct Automation {
  // Path of the PNG file to write; empty means no screenshot.
  std::string screenshot;
  // Path of the text dump; empty means none.
  std::string texts;
  // Milliseconds from the capture to the Close press. A negative value means Close is never
  // pressed automatically.
  long closeAfterMs = -1;
  GtkWidget* dialog = nullptr;
  GtkWidget* close = nullptr;
  // GLib source ids of the pending timers, 0 when none is pending.
  guint settleSource = 0;
  guint closeSource = 0;
  // Set at the first capture, so that the dialog is captured only once.
  bool captured = false;

  // With no variable set, the draw handler is never connected.
  bool active() const { return !screenshot.empty() || !texts.empty() || closeAfterMs >= 0; }

  static Automation FromEnvironment() {
    Automation a;
    if (const char* v = std::getenv("VANTRO_AUTOMATION_SCREENSHOT")) a.screenshot = v;
    if (const char* v = std::getenv("VANTRO_AUTOMATION_TEXTS")) a.texts = v;
    if (const char* v = std::getenv("VANTRO_AUTOMATION_CLOSE_AFTER_MS")) {
      char* end = nullptr;
      long ms = std::strtol(v, &end, 10);
      // Only a whole, non-negative decimal number counts, and larger values are capped at one hour
      // (3600000 ms).
      if (end != v && *end == '\0' && ms >= 0) a.closeAfterMs = std::min(ms, 3600000L);
    }
    return a;
  }

  void Capture() {
    if (!screenshot.empty()) {
      // The capture covers the dialog's whole GdkWindow, at its current size.
      GdkWindow* window = gtk_widget_get_window(dialog);
      GdkPixbuf* pixbuf =
          gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
      GError* error = nullptr;
      // A failed read or save is reported on the debugger output, not returned.
      if (!pixbuf || !gdk_pixbuf_save(pixbuf, screenshot.c_str(), "png", &error, nullptr)) {
        OutputDebugText(u"device properties: no screenshot written to " + Utf8ToUtf16(screenshot) + u": " +
                        Utf8ToUtf16(error ? error->message : "the window could not be read") + u"\n");
      }
      if (error) g_error_free(error);
      if (pixbuf) g_object_unref(pixbuf);
    }
    if (!texts.empty()) {
      // The dump starts with the window title on its own line, followed by every visible text.
      std::string all = gtk_window_get_title(GTK_WINDOW(dialog));
      all += '\n';
      CollectTexts(dialog, all);
      // The file is replaced on each run, written in binary mode so the newlines go out unchanged.
      std::ofstream(texts, std::ios::binary | std::ios::trunc) << all;
    }
  }

  // Every drawing restarts the settle timer; the capture follows the last one.
  static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer data) {
    auto* self = static_cast<Automation*>(data);
    if (self->captured) return FALSE;
    // Worked: draws at 0, 40 and 100 ms each replace the timer, so the capture runs at 250 ms.
    if (self->settleSource) g_source_remove(self->settleSource);
    self->settleSource = g_timeout_add(kSettleMs, OnSettled, self);
    // FALSE lets other draw handlers run. Because this one is connected after, it runs once the
    // dialog has drawn.
    return FALSE;
  }

  static gboolean OnSettled(gpointer data) {
    auto* self = static_cast<Automation*>(data);
    // The id is cleared first: returning G_SOURCE_REMOVE ends this source, and Stop must not
    // remove it again.
    self->settleSource = 0;
    self->captured = true;
    self->Capture();
    // A close delay of 0 presses Close as soon as the main loop runs again after the capture.
    if (self->closeAfterMs >= 0) self->closeSource = g_timeout_add(static_cast<guint>(self->closeAfterMs), OnClose, self);
    return G_SOURCE_REMOVE;
  }

  // Presses Close exactly as a click on it would.
  static gboolean OnClose(gpointer data) {
    auto* self = static_cast<Automation*>(data);
    self->closeSource = 0;
    // The click emits the Close button's response, which ends gtk_dialog_run in ShowModal.
    gtk_button_clicked(GTK_BUTTON(self->close));
    return G_SOURCE_REMOVE;
  }

  // Drops timers still pending when the dialog was closed some other way.
  void Stop() {
    // Only ids still pending are removed; the handlers zero their own ids when they finish.
    if (settleSource) g_source_remove(settleSource);
    if (closeSource) g_source_remove(closeSource);
    settleSource = closeSource = 0;
  }
};

void ShowModal(const DevicePropertiesPage& page) {
  GtkBuilder* builder = gtk_builder_new();
  GError* error = nullptr;
  // -1 tells GTK that the layout text is NUL-terminated.
  if (!gtk_builder_add_from_string(builder, kLayout, -1, &error)) {
    // The layout is fixed text: this only happens if it is broken.
    OutputDebugText(u"device properties: bad dialog layout: " + Utf8ToUtf16(error->message) + u"\n");
    g_error_free(error);
    g_object_unref(builder);
    return;
  }
  GtkWidget* dialog = Widget(builder, "dialog");
  // The same title appears in the window title, the header bar and the heading label.
  std::string title = Utf8(page.title);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_header_bar_set_title(GTK_HEADER_BAR(Widget(builder, "header")), title.c_str());
  gtk_label_set_text(GTK_LABEL(Widget(builder, "heading")), title.c_str());
  gtk_label_set_text(GTK_LABEL(Widget(builder, "type")), Utf8(page.typeName).c_str());
  SetIcon(Widget(builder, "icon"), page.icon);

  // One size group serves both grids, and is released at the end along with the builder.
  GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  AddRows(GTK_GRID(Widget(builder, "general")), labels, page.general);
  // Without a driver, the Driver grid gets a one-line note in place of rows.
  if (page.hasDriver)
    AddRows(GTK_GRID(Widget(builder, "driver")), labels, page.driver);
  else
    AddNote(GTK_GRID(Widget(builder, "driver")), "No driver is installed for this device.");
  FillIds(Widget(builder, "hardware-ids"), Widget(builder, "hardware-scroll"), page.hardwareIds);
  FillIds(Widget(builder, "compatible-ids"), Widget(builder, "compatible-scroll"), page.compatibleIds);

  // Focus starts on Close, so that no selectable text starts out selected.
  GtkWidget* close = Widget(builder, "close");
  // As the default widget, Close is activated by Enter.
  gtk_widget_grab_default(close);
  gtk_window_set_focus(GTK_WINDOW(dialog), close);

  Automation automation = Automation::FromEnvironment();
  automation.dialog = dialog;
  automation.close = close;
  // The handler gets the address of this local object. That stays valid because the dialog is
  // destroyed, and Stop drops its timers, before ShowModal returns.
  if (automation.active()) g_signal_connect_after(dialog, "draw", G_CALLBACK(Automation::OnDraw), &automation);

  // Blocks in a nested main loop until Close is pressed or the window is closed; the response
  // itself is not used.
  gtk_dialog_run(GTK_DIALOG(dialog));
  // Timers are dropped before the dialog is destroyed, so none can fire on a dead widget.
  automation.Stop();
  gtk_widget_destroy(dialog);
  g_object_unref(labels);
  g_object_unref(builder);
  // Let the window go from the screen before the caller carries on.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

DialogOutcome RunDevicePropertiesDialog(WindowHandle /*owner: no GTK window to attach to*/,
                                        std::u16string_view instanceId) {
  // GTK came in with the library that holds this code, which its caller may
  // unload again; loading it afresh for every sheet gains nothing.
  PinGtk();

  // Each sheet reads a fresh database snapshot, and the device and page come from it before any
  // GTK work.
  auto database = DeviceDatabase::Load();
  const DeviceNode* device = database->FindDevice(instanceId);
  // An unknown ID returns without touching the display.
  if (!device) {
    return {DialogResult::NoSuchDevice, u"no device with the instance ID \"" + std::u16string(instanceId) + u"\""};
  }
  // The page is built outside the lock, so only the GTK part is serialized.
  DevicePropertiesPage page = MakeDevicePropertiesPage(*database, *device);

  static std::mutex gtkLock;  // GTK is used by one thread at a time
  // A second caller waits here until the first dialog has closed.
  std::lock_guard lock(gtkLock);
  // A reason from PrepareGtkDisplay means no dialog can be shown, and it is passed back to the
  // caller.
  if (auto why = PrepareGtkDisplay()) return {DialogResult::NoDisplay, *why};
  ShowModal(page);
  return {};
}

}  // namespace platform
