// Windows-style paths of the machine: drive C: stands for the machine root, so
// "C:\Windows\system32\drivers\x.sys" is <root>/Windows/system32/drivers/x.sys.
// The setup services hand out such paths (INF paths, file-queue targets).
// State: none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "C:\" followed by the path below the machine root, with backslashes; a path
// outside the root is handed back as its own text.
std::u16string ToWindowsPath(const std::filesystem::path& hostPath);

// The host path of a Windows-style path on drive C: ('\' or '/' separators,
// drive letter in either case), or of an absolute host path. Nothing for
// another drive, a relative path, or one with a ".." component.
std::optional<std::filesystem::path> FromWindowsPath(std::u16string_view path);

// The path with each component that doesn't exist as written replaced by an
// existing entry of its folder whose name differs only in case (the platform's
// file names are case-insensitive). Components that match nothing stay as written.
std::filesystem::path ResolveNoCase(const std::filesystem::path& path);

// A path as callers of the device library name it: Windows-style on drive C:,
// an absolute host path, or a path relative to the current folder, with '\'
// or '/' between folders (the suite joins paths with backslashes), resolved
// without regard to case. Nothing for an empty path or another drive.
std::optional<std::filesystem::path> CallerPath(std::u16string_view path);

// The part after the last '\' or '/'.
std::u16string_view WindowsFileName(std::u16string_view path);

}  // namespace platform
