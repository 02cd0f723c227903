// Known folders: shared documents, Windows and temporary folders below the
// machine root, the running executable's folder, and a loaded module's folder.
// State: <root>/Documents, <root>/Windows, <root>/Temp (created on first use).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A known folder as looked up below the machine root.
struct FolderLookup {
  // The folder, existing; nothing when it can't be had.
  std::optional<std::filesystem::path> folder;
  // Empty when the machine has no root (the root is not a folder): the folder
  // then can't be found. Otherwise why the folder below an existing root
  // can't be made or used, in words for a person.
  std::string problem;
};

// The shared documents folder (all users), created when missing.
FolderLookup LookUpCommonDocumentsFolder();
// The same, for callers that only need the folder.
std::optional<std::filesystem::path> CommonDocumentsFolder();
std::optional<std::filesystem::path> WindowsFolder();
std::optional<std::filesystem::path> TempFolder();

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// The folder of the shared library (or executable) that contains `address`;
// empty when it can't be told.
std::filesystem::path ModuleFolder(const void* address);
// The file of that library (links resolved); empty when it can't be told.
std::filesystem::path ModuleFile(const void* address);

// Creates a new folder with a unique name made of `prefix` and six random
// characters in the temporary folder (the runtime's temporary-name function
// and a create, in one step so two callers never get the same folder).
// Nothing when the temporary folder can't be had or the folder can't be made.
std::optional<std::filesystem::path> CreateUniqueTemporaryFolder(std::string_view prefix);

// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const std::filesystem::path& path);

// Paths cross into module code as UTF-16 and back.
std::u16string PathToUtf16(const std::filesystem::path& path);
std::filesystem::path PathFromUtf16(std::u16string_view path);

}  // namespace platform
