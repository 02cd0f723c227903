/*
 * Resolves the folders the program relies on: named folders below the machine root, created on
 * demand, and the executable's or a loaded module's location, found through /proc/self/exe and
 * dladdr. Temporary folders are made unique with mkdtemp inside the Temp folder. Paths convert to
 * and from UTF-16 through UTF-8.
 */
#include "platform/folders.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "platform/machine_root.h"
#include "platform/text.h"

namespace platform {

namespace {

// Leaves both fields empty when the root is not a directory; otherwise it tries to create the
// folder and checks again, so a folder that already existed counts as found.
FolderLookup LookUpKnownFolder(std::string_view name) {
  FolderLookup result;
  const std::filesystem::path root = MachineRoot();
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return result;  // no machine, no folder
  std::filesystem::path folder = root / name;
  // The error is kept in ec only to word the problem when the folder is still missing afterwards.
  std::filesystem::create_directory(folder, ec);
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) {
    result.folder = folder;
  } else if (std::filesystem::exists(folder, ignored)) {
    result.problem = folder.string() + " is not a folder";
  } else {
    result.problem = folder.string() + " can't be created: " + (ec ? ec.message() : "unknown error");
  }
  return result;
}

}  // namespace

FolderLookup LookUpCommonDocumentsFolder() { return LookUpKnownFolder("Documents"); }
std::optional<std::filesystem::path> CommonDocumentsFolder() { return LookUpKnownFolder("Documents").folder; }
std::optional<std::filesystem::path> WindowsFolder() { return LookUpKnownFolder("Windows").folder; }
std::optional<std::filesystem::path> TempFolder() { return LookUpKnownFolder("Temp").folder; }

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path ModuleFile(const void* address) {
  Dl_info info{};
  // dladdr returns zero when the address lies in no loaded object.
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code ec;
  auto module = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path() : module;
}

std::filesystem::path ModuleFolder(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code ec;
  auto module = std::filesystem::canonical(info.dli_fname, ec);
  // When the reported name can't be resolved, the executable's folder stands in.
  if (ec) return ExecutableFolder();  // the main program reports its bare name
  return module.parent_path();
}

std::optional<std::filesystem::path> CreateUniqueTemporaryFolder(std::string_view prefix) {
  auto temp = TempFolder();
  if (!temp) return std::nullopt;
  // mkdtemp replaces the six trailing X characters in place, so pattern holds the created path on
  // success; for example, prefix "job" gives <Temp>/jobXXXXXX.
  std::string pattern = (*temp / std::string(prefix)).native() + "XXXXXX";
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return std::filesystem::path(pattern);
}

bool CreateFolder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directory(path, ec);
  return std::filesystem::is_directory(path, ec);
}

std::u16string PathToUtf16(const std::filesystem::path& path) { return Utf8ToUtf16(path.native()); }

std::filesystem::path PathFromUtf16(std::u16string_view path) { return std::filesystem::path(Utf16ToUtf8(path)); }

}  // namespace platform
