// Known folders: shared documents, Windows and temporary folders below the
// machine root, the running executable's folder, and a loaded module's folder.
// State: <root>/Documents, <root>/Windows, <root>/Temp (created on first use).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The shared documents folder (all users); nothing when it can't be created.
std::optional<std::filesystem::path> CommonDocumentsFolder();
std::optional<std::filesystem::path> WindowsFolder();
std::optional<std::filesystem::path> TempFolder();

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// The folder of the shared library (or executable) that contains `address`;
// empty when it can't be told.
std::filesystem::path ModuleFolder(const void* address);

// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const std::filesystem::path& path);

// Paths cross into module code as UTF-16 and back.
std::u16string PathToUtf16(const std::filesystem::path& path);
std::filesystem::path PathFromUtf16(std::u16string_view path);

}  // namespace platform
