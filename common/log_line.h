// What the suite's switchable logs share: the switch, the log folder and the
// line format (a local time stamp, a tab, the message as ANSI text, CR LF).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/wide_format.h"

namespace common {

// The local time as "YYYY-MM-DD hh:mm:ss", as every log line begins.
std::string LocalTimeStamp();

// Whether the string value "debug" under the HKEY_LOCAL_MACHINE key `key`
// equals "1" (any case).
bool LogSwitchOn(std::u16string_view key);

// <shared documents>/<product>/log, created when missing; empty when the
// shared documents folder can't be found.
std::u16string CreateLogFolder(std::string_view product);

// Formats the message (cut at 1024 characters) and appends one line to the
// file `path`; a line that was written is also sent to the debugger output.
// Nothing is written for an empty path or an empty message.
void AppendLogLine(const std::u16string& path, std::u16string_view format,
                   std::initializer_list<platform::FormatArg> args);

}  // namespace common
