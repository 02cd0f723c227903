// The About dialog of the launcher: the icon, the product name and version,
// the year, and "确定".
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace zembra {

inline constexpr char kAboutCaption[] = "关于 Pelora大管家";
inline constexpr char kAboutVersion[] = "Pelora大管家 1.0 版";
inline constexpr char kAboutCopyright[] = "版权所有 (C) 2009";

// Shows the dialog modally over `parent` and returns when it is closed.
// `shown` is called once it is on screen (for the automation seam).
void ShowAboutDialog(GtkWindow* parent, GdkPixbuf* icon, const std::function<void(GtkWidget* dialog)>& shown);

}  // namespace zembra
