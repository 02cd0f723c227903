/*
 * Decides whether a page URI may get the control. IsPageAllowed resolves a file: URI with
 * LocalFile and accepts it when IsBelow places it under the web folder. Otherwise it matches the
 * page against each entry that TrustedOrigins splits from the registry value: as a folder for file
 * pages, and as an origin from OriginOf for the rest.
 */
#include "control/page_access.h"

#include <glib.h>

#include <optional>

#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace lunet {
namespace {

// Port stays -1 when the URI gives none and the scheme has no default here; equality compares all
// three fields.
struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  Origin origin;
  auto lower = [](const char* text) {
    char* folded = g_ascii_strdown(text, -1);
    std::string result = folded;
    g_free(folded);
    return result;
  };
  origin.scheme = lower(g_uri_get_scheme(parsed));
  if (const char* host = g_uri_get_host(parsed)) origin.host = lower(host);
  origin.port = g_uri_get_port(parsed);
  if (origin.port == -1 && origin.scheme == "http") origin.port = 80;
  if (origin.port == -1 && origin.scheme == "https") origin.port = 443;
  g_uri_unref(parsed);
  return origin;
}

// The local file a file: URI names, resolved; nothing for other URIs.
std::optional<std::filesystem::path> LocalFile(std::string_view uri) {
  // The query and fragment name no part of the file.
  uri = uri.substr(0, uri.find_first_of("?#"));
  char* name = g_filename_from_uri(std::string(uri).c_str(), nullptr, nullptr);
  if (!name) return std::nullopt;
  std::error_code ec;
  // Resolves links and ".." in the part of the path that exists, so a page that does not exist yet
  // still gets a path.
  auto path = std::filesystem::weakly_canonical(name, ec);
  g_free(name);
  if (ec) return std::nullopt;
  return path;
}

bool IsBelow(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  auto base = std::filesystem::weakly_canonical(folder, ec);
  if (ec || base.empty()) return false;
  auto relative = file.lexically_relative(base);
  // Example: with base /opt/w, file /opt/w/a.html gives "a.html" (below) and /opt/x/b gives
  // "../x/b" (not below); an empty result means the paths share no base.
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

}  // namespace

std::vector<std::string> TrustedOrigins() {
  std::vector<std::string> trusted;
  auto value = platform::RegQueryValue(kTrustedOriginsKey, kTrustedOriginsValue);
  if (!value || (value->type != platform::RegType::String && value->type != platform::RegType::MultiString))
    return trusted;
  std::string text = platform::Utf16ToUtf8(value->text);
  size_t start = 0;
  while (start <= text.size()) {
    // The six-byte separator set includes NUL, so the items of a multi-string value split too;
    // runs of separators leave empty pieces, which are skipped.
    size_t end = text.find_first_of(std::string_view("; \t\r\n\0", 6), start);
    if (end == std::string::npos) end = text.size();
    if (end > start) trusted.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return trusted;
}

bool IsPageAllowed(std::string_view uri, const std::filesystem::path& webFolder,
                   const std::vector<std::string>& trusted) {
  auto file = LocalFile(uri);
  if (file && IsBelow(*file, webFolder)) return true;
  auto origin = OriginOf(uri);
  if (!origin) return false;
  for (const auto& entry : trusted) {
    // For a file page only file: entries count, compared as folders; origin matching is skipped.
    if (file) {
      auto folder = LocalFile(entry);
      if (folder && IsBelow(*file, *folder)) return true;
      continue;
    }
    auto allowed = OriginOf(entry);
    // File entries and pages without a host never match by origin.
    if (allowed && allowed->scheme != "file" && !origin->host.empty() && *allowed == *origin) return true;
  }
  return false;
}

std::filesystem::path ProgramWebFolder() {
  // The library's real place (it may be reached through a link in the
  // extensions folder) is the program folder.
  return platform::ModuleFolder(reinterpret_cast<const void*>(&ProgramWebFolder)) / "web";
}

}  // namespace lunet
