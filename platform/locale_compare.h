// Locale-aware string comparison for the user's default locale, case
// sensitive, no flags (VarBstrCmp / CompareString with LOCALE_USER_DEFAULT).
// State: none; the locale is the C library's collation of the user's default
// locale (LC_ALL, LC_COLLATE or LANG from the environment, "C" when none is
// set or it is not installed), taken at the first call.
#pragma once

#include <string_view>

namespace platform {

// <0, 0 or >0 as `a` sorts before, with or after `b`. Texts that collate
// alike compare equal even when their characters differ (as the platform's
// comparison can); a text is compared up to its first NUL.
int CompareStringUserLocale(std::u16string_view a, std::u16string_view b);

}  // namespace platform
