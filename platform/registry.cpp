// The registry over the hive file: every query reads and parses the file, every
// write rewrites it whole under a file lock.
#include "platform/registry.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/reg_file.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorUnsupportedType = 1630;

struct RootName {
  std::u16string_view full;
  std::u16string_view abbreviation;  // empty when there is none
};

constexpr RootName kRoots[] = {
    {u"HKEY_LOCAL_MACHINE", u"HKLM"}, {u"HKEY_CURRENT_USER", u"HKCU"}, {u"HKEY_CLASSES_ROOT", u"HKCR"},
    {u"HKEY_USERS", u"HKU"},          {u"HKEY_CURRENT_CONFIG", u""},
};

// A key path split into its root (full name) and subkey names. Empty names
// (doubled or trailing backslashes) are dropped.
struct KeyName {
  std::u16string_view root;
  std::vector<std::u16string_view> parts;

  bool IsRoot() const { return parts.empty(); }
};

std::optional<KeyName> SplitKeyPath(std::u16string_view path) {
  KeyName key;
  bool first = true;
  while (true) {
    size_t slash = path.find(u'\\');
    auto part = path.substr(0, slash);
    if (!part.empty()) {
      if (first) {
        for (const auto& root : kRoots) {
          if (EqualsNoCase(part, root.full) || (!root.abbreviation.empty() && EqualsNoCase(part, root.abbreviation)))
            key.root = root.full;
        }
        if (key.root.empty()) return std::nullopt;
        first = false;
      } else {
        key.parts.push_back(part);
      }
    }
    if (slash == std::u16string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (first) return std::nullopt;
  return key;
}

// Whether `key` is `ancestor` itself or one of its subkeys.
bool IsAtOrBelow(const KeyName& key, const KeyName& ancestor) {
  if (key.root != ancestor.root || key.parts.size() < ancestor.parts.size()) return false;
  for (size_t i = 0; i < ancestor.parts.size(); ++i) {
    if (!EqualsNoCase(key.parts[i], ancestor.parts[i])) return false;
  }
  return true;
}

bool IsSameKey(const KeyName& a, const KeyName& b) { return a.parts.size() == b.parts.size() && IsAtOrBelow(a, b); }

std::u16string JoinKeyPath(const KeyName& key) {
  std::u16string path(key.root);
  for (auto part : key.parts) {
    path.push_back(u'\\');
    path += part;
  }
  return path;
}

// Names that a line of the hive can hold: no line break, no lone surrogate
// (which UTF-8 can't carry).
bool IsStorableName(std::u16string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c == u'\n') return false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::filesystem::path HivePath() { return MachinePath("registry.reg"); }

RegFile ReadHive() {
  std::string bytes;
  if (!ReadFileWhole(HivePath(), bytes)) return {};  // a missing hive is an empty registry
  return ParseRegFile(bytes);
}

// Indexes of the file's keys that name `key`: normally one, more when the file
// spells the same key in different ways (HKLM\x and HKEY_LOCAL_MACHINE\x).
std::vector<size_t> MatchingKeys(const RegFile& file, const KeyName& key) {
  std::vector<size_t> found;
  for (size_t i = 0; i < file.keys.size(); ++i) {
    auto name = SplitKeyPath(file.keys[i].path);
    if (name && IsSameKey(*name, key)) found.push_back(i);
  }
  return found;
}

std::optional<RegValue> FindValue(std::u16string_view keyPath, std::u16string_view valueName) {
  auto key = SplitKeyPath(keyPath);
  if (!key) {
    SetLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  RegFile file = ReadHive();
  const RegValue* found = nullptr;
  for (size_t index : MatchingKeys(file, *key)) {
    for (const auto& value : file.keys[index].values) {
      if (EqualsNoCase(value.name, valueName)) found = &value.value;  // the last one wins, as on import
    }
  }
  if (!found) {
    SetLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  return *found;
}

// Read, change and rewrite the hive under its lock. `edit` returns whether it
// changed anything; an unchanged hive is not rewritten.
template <typename Edit>
bool EditHive(Edit&& edit) {
  const auto hive = HivePath();
  FileLock lock(hive);
  if (!lock.Locked()) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  std::string bytes;
  if (!ReadFileWhole(hive, bytes)) {
    // Only a hive that is not there may start empty: rewriting one that merely
    // failed to read would lose every key in it.
    std::error_code ec;
    if (std::filesystem::exists(hive, ec) || ec) {
      SetLastError(kErrorAccessDenied);
      return false;
    }
    bytes.clear();
  }
  RegFile file = ParseRegFile(bytes);
  if (!edit(file)) return true;
  if (!WriteFileWhole(hive, FormatRegFile(file))) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  return true;
}

}  // namespace

std::optional<RegValue> RegQueryValue(std::u16string_view keyPath, std::u16string_view valueName) {
  return FindValue(keyPath, valueName);
}

std::optional<std::u16string> RegQueryString(std::u16string_view keyPath, std::u16string_view valueName,
                                             size_t maxBytes) {
  auto value = FindValue(keyPath, valueName);
  if (!value) return std::nullopt;
  if (value->type != RegType::String && value->type != RegType::ExpandString) {
    SetLastError(kErrorUnsupportedType);
    return std::nullopt;
  }
  if ((value->text.size() + 1) * sizeof(char16_t) > maxBytes) {
    SetLastError(kErrorMoreData);
    return std::nullopt;
  }
  return std::move(value->text);
}

std::optional<uint32_t> RegQueryDword(std::u16string_view keyPath, std::u16string_view valueName) {
  auto value = FindValue(keyPath, valueName);
  if (!value) return std::nullopt;
  if (value->type != RegType::Dword || value->bytes.size() != 4) {
    SetLastError(kErrorUnsupportedType);
    return std::nullopt;
  }
  return value->dword;
}

bool RegKeyExists(std::u16string_view keyPath) {
  auto key = SplitKeyPath(keyPath);
  if (key && key->IsRoot()) return true;  // root keys always exist
  if (key) {
    RegFile file = ReadHive();
    for (const auto& fileKey : file.keys) {
      auto name = SplitKeyPath(fileKey.path);
      if (name && IsAtOrBelow(*name, *key)) return true;
    }
  }
  SetLastError(kErrorFileNotFound);
  return false;
}

std::vector<std::u16string> RegEnumSubkeys(std::u16string_view keyPath) {
  std::vector<std::u16string> subkeys;
  auto key = SplitKeyPath(keyPath);
  if (!key) {
    SetLastError(kErrorFileNotFound);
    return subkeys;
  }
  RegFile file = ReadHive();
  for (const auto& fileKey : file.keys) {
    auto name = SplitKeyPath(fileKey.path);
    if (!name || name->parts.size() <= key->parts.size() || !IsAtOrBelow(*name, *key)) continue;
    auto child = name->parts[key->parts.size()];
    bool seen = false;
    for (const auto& existing : subkeys) seen = seen || EqualsNoCase(existing, child);
    if (!seen) subkeys.emplace_back(child);
  }
  return subkeys;
}

bool RegSetValue(std::u16string_view keyPath, std::u16string_view valueName, const RegValue& value) {
  auto key = SplitKeyPath(keyPath);
  bool storable = key && IsStorableName(valueName);
  for (size_t i = 0; storable && i < key->parts.size(); ++i) storable = IsStorableName(key->parts[i]);
  if (!storable) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return EditHive([&](RegFile& file) {
    auto matching = MatchingKeys(file, *key);
    bool placed = false;
    bool changed = false;
    for (size_t index : matching) {
      auto& values = file.keys[index].values;
      for (auto it = values.begin(); it != values.end();) {
        if (!EqualsNoCase(it->name, valueName)) {
          ++it;
        } else if (!placed) {
          // The value keeps its place and the spelling of its name.
          changed = changed || !(it->value == value);
          it->value = value;
          placed = true;
          ++it;
        } else {
          it = values.erase(it);  // an older copy under another spelling of the key
          changed = true;
        }
      }
    }
    if (placed) return changed;
    RegFileValue entry{std::u16string(valueName), value};
    if (!matching.empty()) {
      file.keys[matching.front()].values.push_back(std::move(entry));
    } else {
      file.keys.push_back(RegFileKey{JoinKeyPath(*key), {std::move(entry)}});
    }
    return true;
  });
}

bool RegCreateKey(std::u16string_view keyPath) {
  auto key = SplitKeyPath(keyPath);
  bool storable = key.has_value();
  for (size_t i = 0; storable && i < key->parts.size(); ++i) storable = IsStorableName(key->parts[i]);
  if (!storable) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (key->IsRoot()) return true;
  return EditHive([&](RegFile& file) {
    if (!MatchingKeys(file, *key).empty()) return false;
    file.keys.push_back(RegFileKey{JoinKeyPath(*key), {}});
    return true;
  });
}

bool RegDeleteValue(std::u16string_view keyPath, std::u16string_view valueName) {
  auto key = SplitKeyPath(keyPath);
  if (!key) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return EditHive([&](RegFile& file) {
    bool changed = false;
    for (size_t index : MatchingKeys(file, *key)) {
      auto& values = file.keys[index].values;
      auto removed = std::erase_if(values, [&](const RegFileValue& v) { return EqualsNoCase(v.name, valueName); });
      changed = changed || removed > 0;
    }
    return changed;
  });
}

bool RegDeleteTree(std::u16string_view keyPath) {
  auto key = SplitKeyPath(keyPath);
  if (!key) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (key->IsRoot()) {
    // A root key can't be deleted; refusing also keeps a slip from wiping a whole root.
    SetLastError(kErrorAccessDenied);
    return false;
  }
  return EditHive([&](RegFile& file) {
    auto removed = std::erase_if(file.keys, [&](const RegFileKey& fileKey) {
      auto name = SplitKeyPath(fileKey.path);
      return name && IsAtOrBelow(*name, *key);
    });
    return removed > 0;
  });
}

}  // namespace platform
