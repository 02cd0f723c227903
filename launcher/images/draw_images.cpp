// Draws the launcher's images into a folder, named by resource id: the window
// skin (134.png, 800 x 600), the close and minimise buttons (129.png and
// 130.png, 68 x 16: four 17 x 16 frames left to right, normal, hover, pressed,
// disabled) and the program icon (128.png, 48 x 48). Colours are the pages'
// own (control/web/app.css), so the window and its start page look as one.
//   zembra-draw-images FOLDER
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Colour {
  double r, g, b;
};

constexpr Colour Hex(unsigned value) {
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

constexpr Colour kDeep = Hex(0x1e3a8a);
constexpr Colour kAccent = Hex(0x2563eb);
constexpr Colour kPage = Hex(0xf4f6fa);
constexpr Colour kPanel = Hex(0xffffff);
constexpr Colour kLine = Hex(0xe3e7ee);
constexpr Colour kMuted = Hex(0x6b7587);
constexpr Colour kWhite = Hex(0xffffff);

constexpr int kStripHeight = 26;
constexpr int kFooterTop = 577;

void Set(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A chip with pins on every side: the suite's sign for a device driver,
// centred at (cx, cy) with the body `size` wide.
void Chip(cairo_t* cr, double cx, double cy, double size, double line) {
  double half = size / 2;
  cairo_set_line_width(cr, line);
  RoundedRectangle(cr, cx - half, cy - half, size, size, size / 6);
  cairo_stroke(cr);
  double pin = size / 4;
  for (int i = -1; i <= 1; ++i) {
    double offset = i * size / 3.2;
    cairo_move_to(cr, cx + offset, cy - half);
    cairo_line_to(cr, cx + offset, cy - half - pin);
    cairo_move_to(cr, cx + offset, cy + half);
    cairo_line_to(cr, cx + offset, cy + half + pin);
    cairo_move_to(cr, cx - half, cy + offset);
    cairo_line_to(cr, cx - half - pin, cy + offset);
    cairo_move_to(cr, cx + half, cy + offset);
    cairo_line_to(cr, cx + half + pin, cy + offset);
  }
  cairo_stroke(cr);
  cairo_rectangle(cr, cx - size / 5, cy - size / 5, size / 2.5, size / 2.5);
  cairo_fill(cr);
}

void Text(cairo_t* cr, const char* text, const char* font, double x, double centreY, Colour colour) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text, -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  Set(cr, colour);
  cairo_move_to(cr, x, std::round(centreY - height / 2.0));
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

constexpr char kFonts[] = "WenQuanYi Micro Hei, Noto Sans CJK SC, sans-serif";

bool Save(cairo_surface_t* surface, const std::string& file) {
  cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  std::fprintf(stderr, "zembra-draw-images: can't write %s: %s\n", file.c_str(), cairo_status_to_string(status));
  return false;
}

bool DrawSkin(const std::string& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
  cairo_t* cr = cairo_create(surface);
  // The page area and its frame.
  Set(cr, kPage);
  cairo_paint(cr);
  Set(cr, kLine);
  cairo_rectangle(cr, 0, kStripHeight, 800, kFooterTop - kStripHeight);
  cairo_fill(cr);
  // The title strip: the pages' header gradient, flat under the buttons.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 640, 0);
  cairo_pattern_add_color_stop_rgb(gradient, 0, kDeep.r, kDeep.g, kDeep.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, kAccent.r, kAccent.g, kAccent.b);
  cairo_set_source(cr, gradient);
  cairo_rectangle(cr, 0, 0, 800, kStripHeight);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  Set(cr, kWhite);
  Chip(cr, 15, 13, 9, 1.4);
  Text(cr, "Pelora大管家", (std::string(kFonts) + " Bold 9.5").c_str(), 30, 13, kWhite);
  // The footer.
  Set(cr, kPanel);
  cairo_rectangle(cr, 0, kFooterTop, 800, 600 - kFooterTop);
  cairo_fill(cr);
  Set(cr, kLine);
  cairo_rectangle(cr, 0, kFooterTop, 800, 1);
  cairo_fill(cr);
  Set(cr, kAccent);
  cairo_arc(cr, 14, kFooterTop + 11.5, 3, 0, 2 * M_PI);
  cairo_fill(cr);
  Text(cr, "驱动管理 · 设备驱动随时保持最新", (std::string(kFonts) + " 8.5").c_str(), 24, kFooterTop + 11.5, kMuted);
  Text(cr, "Pelora大管家 1.0 版", (std::string(kFonts) + " 8.5").c_str(), 684, kFooterTop + 11.5, kMuted);
  // A thin outline in the strip's deep blue holds the borderless window together.
  Set(cr, kDeep);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, 799, 599);
  cairo_stroke(cr);
  cairo_destroy(cr);
  return Save(surface, file);
}

enum class Glyph { Close, Minimise };

// One button's four frames over the strip's flat colour: a lighter (close:
// red) plate on hover, a darker one pressed with the sign one pixel lower,
// the sign faded when disabled.
bool DrawButton(const std::string& file, Glyph glyph) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 68, 16);
  cairo_t* cr = cairo_create(surface);
  Set(cr, kAccent);
  cairo_paint(cr);
  const Colour hover = glyph == Glyph::Close ? Hex(0xef4444) : Hex(0x4f83f1);
  const Colour pressed = glyph == Glyph::Close ? Hex(0xb91c1c) : Hex(0x1e3a8a);
  for (int frame = 0; frame < 4; ++frame) {
    double x = frame * 17;
    if (frame == 1 || frame == 2) {
      Set(cr, frame == 1 ? hover : pressed);
      RoundedRectangle(cr, x + 0.5, 0.5, 16, 15, 3);
      cairo_fill(cr);
    }
    double dy = frame == 2 ? 1 : 0;
    Set(cr, frame == 3 ? Hex(0x8fb0f5) : kWhite);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (glyph == Glyph::Close) {
      cairo_move_to(cr, x + 5, 4.5 + dy);
      cairo_line_to(cr, x + 12, 11.5 + dy);
      cairo_move_to(cr, x + 12, 4.5 + dy);
      cairo_line_to(cr, x + 5, 11.5 + dy);
    } else {
      cairo_set_line_width(cr, 2);  // a whole pixel row pair: crisp
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_move_to(cr, x + 4.5, 11 + dy);
      cairo_line_to(cr, x + 12.5, 11 + dy);
    }
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  return Save(surface, file);
}

bool DrawIcon(const std::string& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 48, 48);
  cairo_pattern_add_color_stop_rgb(gradient, 0, kAccent.r, kAccent.g, kAccent.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, kDeep.r, kDeep.g, kDeep.b);
  cairo_set_source(cr, gradient);
  RoundedRectangle(cr, 1, 1, 46, 46, 10);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  Set(cr, kWhite);
  Chip(cr, 24, 24, 20, 2.6);
  cairo_destroy(cr);
  return Save(surface, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zembra-draw-images FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  bool ok = DrawSkin(folder + "/134.png") && DrawButton(folder + "/129.png", Glyph::Close) &&
            DrawButton(folder + "/130.png", Glyph::Minimise) && DrawIcon(folder + "/128.png");
  return ok ? 0 : 1;
}
