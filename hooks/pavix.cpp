// The four exports of libpavix.so and the library's load and unload.
#include "hooks/pavix.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "hooks/install_result_record.h"
#include "hooks/pavix_config.h"
#include "updater/client_folder.h"

namespace {

static_assert(kPavixTextChars == pavix::kRecordTextChars);

pavix::SharedInstallResult& Record() {
  static pavix::SharedInstallResult record;
  return record;
}

// Calls of this process read, change and save the local file one at a time.
std::mutex& ConfigLock() {
  static std::mutex lock;
  return lock;
}

// Set up at load, closed at unload; a record that can't be set up leaves the
// record functions answering 0 and the library usable otherwise.
struct LibraryLifetime {
  LibraryLifetime() { Record().SetUp(); }
  ~LibraryLifetime() { Record().TearDown(); }
} lifetime;

// A caller's text that fits the record (at most 99 characters before its
// terminator); nothing when it is longer. Reads no further than the record's size.
std::optional<std::u16string_view> FittingText(const char16_t* text) {
  for (size_t n = 0; n < pavix::kRecordTextChars; ++n)
    if (text[n] == 0) return std::u16string_view(text, n);
  return std::nullopt;
}

}  // namespace

PAVIX_EXPORT int32_t BeforeInstall(const char16_t* id, char16_t* versionOut, int32_t* enabledOut) {
  if (!id || !versionOut || !enabledOut) return 0;
  auto key = FittingText(id);
  if (!key) return 0;
  std::lock_guard<std::mutex> guard(ConfigLock());
  pavix::PavixConfig config(halcor::FindClientFolder());
  if (!config.Read()) return 0;
  auto it = config.products.find(std::u16string(*key));
  if (it == config.products.end()) return 0;
  // The caller's buffer has the record's size: a longer version is not copied.
  const std::u16string& version = it->second.version;
  if (version.size() >= pavix::kRecordTextChars) return 0;
  std::memcpy(versionOut, version.c_str(), (version.size() + 1) * sizeof(char16_t));
  *enabledOut = it->second.enable != 0 ? 1 : 0;
  return 1;
}

PAVIX_EXPORT int32_t AfterInstall(const char16_t* id, const char16_t* version, int32_t enabled, int32_t report) {
  if (!id || !version) return 0;
  auto key = FittingText(id);
  auto installed = FittingText(version);
  if (!key || !installed) return 0;
  {
    std::lock_guard<std::mutex> guard(ConfigLock());
    pavix::PavixConfig config(halcor::FindClientFolder());
    // A product is never recorded without an existing local file.
    if (!config.Read()) return 0;
    std::u16string productId(*key);
    auto it = config.products.find(productId);
    if (it != config.products.end()) {
      it->second.version = std::u16string(*installed);
      it->second.enable = enabled != 0 ? 1 : 0;
    } else {
      config.products.emplace(productId, halcor::ProductRow{productId, std::u16string(*installed), enabled != 0 ? 1 : 0});
    }
    if (!config.Save()) return 0;
  }
  if (report) Record().Report(*key, *installed, enabled);
  return 1;
}

PAVIX_EXPORT int32_t ClearInstallResult() { return Record().Clear() ? 1 : 0; }

PAVIX_EXPORT int32_t GetInstallResult(char16_t* idOut, char16_t* versionOut, int32_t* enabledOut,
                                      int32_t* successOut) {
  if (!idOut || !versionOut || !enabledOut || !successOut) return 0;
  return Record().Read(idOut, versionOut, enabledOut, successOut) ? 1 : 0;
}
