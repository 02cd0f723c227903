// Recording a GTK window as it is shown, for the automation seams of the
// dialogs (tests and unattended runs): a PNG of the window, every text it
// shows, and a wait until it has settled, so that a record shows the window
// as a person would see it.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// Every visible text of the window, one per line, UTF-8: labels, button
// labels, progress in percent, and for lists their columns and rows.
std::string CollectWindowTexts(GtkWidget* window);

// A PNG of the window as drawn (its title bar too when it draws its own);
// false when the window can't be read or the file can't be written.
bool SaveWindowScreenshot(GtkWidget* window, const std::filesystem::path& file);

// Calls `then` once the window has been drawn and has not redrawn for 150 ms
// (or after 2 s at the latest, for a window that does not draw again), from
// the window's main loop.
void WhenWindowSettled(GtkWidget* window, std::function<void()> then);

}  // namespace platform
