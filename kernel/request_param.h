// The parameter document script passes with a request:
//   <anything><param path="..." force="1"><DeviceId>KEY</DeviceId>...</param></anything>
// Attribute names of "param" are matched in any case and their values kept as
// written ("force" is compared ignoring case, so FORCE="True" means force); the
// "DeviceId" texts are kept as written, in document order. The text is read as
// the Unicode it is, whatever encoding its declaration names.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct RequestParam {
  std::map<std::u16string, std::u16string> attributes;  // lower-cased names, values as written
  std::vector<std::u16string> items;                    // "DeviceId" texts

  // The value of the attribute `name` (any case), or `fallback` when it is absent.
  std::u16string Get(std::u16string_view name, std::u16string_view fallback = {}) const;
  // "path": a folder; empty when absent (each command has its own default).
  std::u16string Path() const { return Get(u"path"); }
  // "force" is "true" (any case) or "1".
  bool Force() const;
};

// Nothing when the text is not XML or its root has no "param" child. With
// `debugCopy`, the parsed document is also saved there (whole-file write).
std::optional<RequestParam> ParseRequestParam(std::u16string_view text,
                                              const std::filesystem::path* debugCopy = nullptr);

}  // namespace velmor
