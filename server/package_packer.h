// Packages kept as source files: a package folder's "files/" subfolder holds
// the INF and the files it installs, and the server packs them into the
// package's cabinet archive itself, so a repository needs no archive made
// elsewhere.
#pragma once

#include <filesystem>
#include <string>

namespace driver_server {

inline constexpr char kPackageFilesFolder[] = "files";

// Writes every regular file directly in `files` into a new cabinet at
// `archive`, under its own name, in name order. False (and `error`) when the
// folder holds a subfolder, no INF file, a name the cabinet can't store, or
// when writing fails; no archive is left behind then.
bool PackPackageFiles(const std::filesystem::path& files, const std::filesystem::path& archive, std::string& error);

// Names, sizes and modification times of the folder's entries: equal texts
// mean an archive packed earlier is still current.
std::string FolderFingerprint(const std::filesystem::path& folder);

}  // namespace driver_server
