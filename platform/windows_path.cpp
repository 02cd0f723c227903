/*
 * Maps between host paths and C: drive paths rooted at MachineRoot. ToWindowsPath and
 * FromWindowsPath translate, ResolveNoCase fixes letter case against the host file system, and
 * CallerPath chains them for paths a caller hands in.
 */
#include "platform/windows_path.h"

#include <system_error>

#include "platform/folders.h"
#include "platform/machine_root.h"
#include "platform/text.h"

namespace platform {

std::u16string ToWindowsPath(const std::filesystem::path& hostPath) {
  std::filesystem::path root = MachineRoot().lexically_normal();
  std::filesystem::path relative = hostPath.lexically_normal().lexically_relative(root);
  // A path outside the root comes back unchanged as a host path. With root /m, /m/Windows/System32
  // becomes C:\Windows\System32 and /m itself becomes C:\.
  if (relative.empty() || *relative.begin() == "..") return PathToUtf16(hostPath);
  std::u16string out = u"C:\\";
  if (relative == ".") return out;
  bool first = true;
  for (const auto& part : relative) {
    // A trailing separator can leave an empty last element, which is skipped here.
    if (part.empty()) continue;
    if (!first) out += u'\\';
    out += PathToUtf16(part);
    first = false;
  }
  return out;
}

std::optional<std::filesystem::path> FromWindowsPath(std::u16string_view path) {
  std::filesystem::path out;
  std::u16string_view rest;
  if (path.size() >= 3 && (path[0] == u'C' || path[0] == u'c') && path[1] == u':' &&
      (path[2] == u'\\' || path[2] == u'/')) {
    out = MachineRoot();
    rest = path.substr(3);
  } else if (!path.empty() && path[0] == u'/') {
    // A host path stays a host path: the suite hands those around too.
    std::filesystem::path host = PathFromUtf16(path);
    // Any ".." part refuses a host path, as it does below for drive paths.
    for (const auto& part : host)
      if (part == "..") return std::nullopt;
    return host;
  } else {
    return std::nullopt;
  }
  size_t start = 0;
  // The <= bound also visits the piece after a trailing separator. "C:\a//b\.\c" yields
  // root/a/b/c, with the empty and "." pieces dropped.
  while (start <= rest.size()) {
    size_t end = rest.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = rest.size();
    std::u16string_view part = rest.substr(start, end - start);
    if (part == u"..") return std::nullopt;
    if (!part.empty() && part != u".") out /= PathFromUtf16(part);
    start = end + 1;
  }
  return out;
}

std::filesystem::path ResolveNoCase(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  std::filesystem::path out;
  bool resolving = true;
  for (const auto& part : path) {
    std::filesystem::path next = out / part;
    // Only missing parts are looked up, and the first case-insensitive match in directory order is
    // taken. The root part is kept as it is, because out is still empty then.
    if (resolving && !out.empty() && !std::filesystem::exists(next, ec)) {
      std::u16string wanted = PathToUtf16(part);
      bool found = false;
      for (const auto& entry : std::filesystem::directory_iterator(out, ec)) {
        if (EqualsNoCase(PathToUtf16(entry.path().filename()), wanted)) {
          next = entry.path();
          found = true;
          break;
        }
      }
      // Past a missing folder nothing more can be found.
      resolving = found;
    }
    out = next;
  }
  return out;
}

std::u16string_view WindowsFileName(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::filesystem::path> CallerPath(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  std::u16string text(path);
  for (auto& c : text)
    if (c == u'\\') c = u'/';
  if (auto host = FromWindowsPath(text)) return ResolveNoCase(*host);
  // Other drive letters have no mapping; text with no drive is handed back as a host path.
  if (text.size() > 1 && text[1] == u':') return std::nullopt;  // another drive
  return PathFromUtf16(text);
}

}  // namespace platform
