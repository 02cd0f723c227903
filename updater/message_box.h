// The update client's message boxes: a text, a title, an icon and either an
// OK button or Yes and No; shown without an owner, centred on the screen.
#pragma once

#include <string>

namespace halcor {

enum class BoxIcon { Information, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

BoxAnswer ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons);

// The dialogs' look: the 9-point font of the product's dialogs, with a
// Chinese font where 宋体 is missing. Applied once per process.
void ApplyDialogFont();

}  // namespace halcor
