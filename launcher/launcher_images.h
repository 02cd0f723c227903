// The launcher's own images, embedded in the program and named by resource
// id: 128 the icon, 129 the close button, 130 the minimise button, 134 the
// window skin.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>

namespace zembra {

inline constexpr int kIconImage = 128;
inline constexpr int kCloseButtonImage = 129;
inline constexpr int kMinimiseButtonImage = 130;
inline constexpr int kSkinImage = 134;

// The image `id` (a new reference), or null when it can't be read.
GdkPixbuf* LoadImage(int id);

// A button image cut into its four frames, left to right, each a quarter of
// the width (integer division) and the full height: normal, hover, pressed,
// disabled. New references; all null when `image` is null or narrower than 4.
std::array<GdkPixbuf*, 4> CutFrames(GdkPixbuf* image);

}  // namespace zembra
