/*
 * Loads the launcher's PNG images from the program's embedded resources by numeric id, and cuts a
 * button strip into four equal frames.
 */
#include "launcher/launcher_images.h"

#include <string>

namespace zembra {

GdkPixbuf* LoadImage(int id) {
  std::string path = "/vantroclient/zembra/png/" + std::to_string(id);
  return gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
}

std::array<GdkPixbuf*, 4> CutFrames(GdkPixbuf* image) {
  std::array<GdkPixbuf*, 4> frames{};
  if (!image) return frames;
  // For example, a 68-wide strip gives frames 17 wide; at width 70 the rightmost 2 columns go
  // unused.
  int width = gdk_pixbuf_get_width(image) / 4;
  int height = gdk_pixbuf_get_height(image);
  if (width <= 0) return frames;
  for (int i = 0; i < 4; ++i) frames[i] = gdk_pixbuf_new_subpixbuf(image, i * width, 0, width, height);
  return frames;
}

}  // namespace zembra
