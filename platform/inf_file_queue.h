// The file queue of a driver's install-device-files step: every copy its
// install section asks for (CopyFiles with file-list sections and direct
// @file entries, also in the section's .CoInstallers part), with the target
// from [DestinationDirs] and the source from [SourceDisksFiles] and
// [SourceDisksNames]. Building the queue touches no file.
// State: none. Targets are Windows-style paths on drive C: (the machine root,
// see platform/windows_path.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inf_file.h"

namespace platform {

// Standard directory ids that targets may name.
inline constexpr int kDirIdAbsolute = -1;  // the subfolder field is a whole path
inline constexpr int kDirIdWindows = 10;
inline constexpr int kDirIdSystem32 = 11;
inline constexpr int kDirIdDrivers = 12;
inline constexpr int kDirIdInf = 17;

struct QueuedCopy {
  std::u16string targetPath;  // "C:\Windows\system32\drivers\x.sys"
  std::u16string sourceName;  // the file's name in the package
  std::u16string sourcePath;  // the file's path in the package, '\' separated: disk path, subfolder, name
};

// The folder of a standard directory id as a Windows-style path: 10 is
// C:\Windows, 11 C:\Windows\system32, 12 C:\Windows\system32\drivers, 17
// C:\Windows\inf, and a few more (docs/platform.md); nothing for another id.
std::optional<std::u16string> DirIdFolder(int dirid);

// The copies of an install section (the decorated name the services read), in
// INF order, each target once. A target that can't be placed (an unknown
// directory id, a name that would leave its folder) is left out.
std::vector<QueuedCopy> QueueInstallFiles(const InfFile& inf, std::u16string_view installSection);

}  // namespace platform
