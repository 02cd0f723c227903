// String lists and record texts allocated the way the records hold them: with
// the C allocator, so that a failed allocation is a null pointer, never an
// exception crossing the library's boundary.
#pragma once

#include <string_view>

#include "common/drv_device.h"

namespace tessal {

// A copy of the text with its terminator; null when allocation fails.
char16_t* DuplicateText(std::u16string_view text);

// A string list over the strings of multi-string data ("a\0b\0", each string
// followed by its terminator; the first empty string ends the list). The
// strings live in one buffer whose address is kept in the hidden slot in front
// of element 0. Null when allocation fails.
DRV_STRING_LIST MakeStringList(std::u16string_view multiString);

// Releases a list made by MakeStringList: the buffer, then the array. Null does nothing.
void FreeStringList(DRV_STRING_LIST list);

}  // namespace tessal
