// The programs' message boxes: a text, a title, an icon and either an OK
// button or Yes and No, shown modally over the owner (centred on the screen
// when there is none). The box draws its own title bar, so the title shows
// with or without a window manager; a Yes/No box can't be closed, only an
// answer ends it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace platform {

enum class BoxAnswer { Ok, Yes, No };

struct MessageBoxSpec {
  GtkWindow* owner = nullptr;
  std::string text;
  std::string title;
  const char* iconName = "dialog-information";
  bool yesNo = false;
  bool keepAbove = false;  // over every other window (a box without an owner)
  // Called once from the main loop after the box is shown (the automation
  // seams record it there and may answer it with gtk_dialog_response).
  std::function<void(GtkWidget* dialog)> whenShown;
};

BoxAnswer ShowMessageBox(const MessageBoxSpec& box);

// Gives the box the response of the answer "ok", "yes" or "no" (as a click
// on that button would); any other answer leaves it to the user.
void AnswerMessageBox(GtkWidget* dialog, const std::string& answer);

}  // namespace platform
