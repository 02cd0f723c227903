// The operating-system bit that update offers are matched against: 1 for
// NT 5.0; 2 for NT 5.1 and 5.2, and also a non-NT platform, a failed version
// query, a major version below 5 and a major version above 6 with minor 0;
// 4 for NT 6.0; 8 for NT 6.1 and later 6.x, and a major version above 6 with
// any other minor version.
#pragma once

#include <optional>

#include "platform/version.h"

namespace halcor {

inline constexpr int kOsBitWin2000 = 1;
inline constexpr int kOsBitXp = 2;
inline constexpr int kOsBitVista = 4;
inline constexpr int kOsBitWin7 = 8;

// The bit of a version; nothing stands for a failed query.
int OsBitOf(const std::optional<platform::OsVersion>& version);
// The bit of the running system.
int CurrentOsBit();

}  // namespace halcor
