// The installer's message boxes: a text, a title, one icon kind and either an
// OK button or Yes and No, shown modally over the owner (or centred when
// there is none).
#pragma once

#include <gtk/gtk.h>

namespace fenwy {

enum class BoxIcon { Information, Error, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

BoxAnswer ShowMessageBox(GtkWindow* owner, const char* text, const char* title, BoxIcon icon, BoxButtons buttons);

}  // namespace fenwy
