// Registry: keys and typed values under the root keys (HKEY_LOCAL_MACHINE...).
// State: <machine root>/registry.reg, in the text format of .reg files, read at
// every query and rewritten whole (new file, then rename) under a file lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Value types, numbered as the platform numbers them.
enum class RegType : uint32_t {
  None = 0,
  String = 1,        // REG_SZ: "text"
  ExpandString = 2,  // REG_EXPAND_SZ: hex(2):
  Binary = 3,        // REG_BINARY: hex:
  Dword = 4,         // REG_DWORD: dword:
  MultiString = 7,   // REG_MULTI_SZ: hex(7):
  Qword = 11,        // REG_QWORD: hex(b):
};

// `bytes` is the stored data; `text` and `dword` are views of it that the
// factories keep consistent. Writes store `bytes`.
struct RegValue {
  RegType type = RegType::None;
  std::u16string text;         // String (and ExpandString / MultiString decoded to text)
  uint32_t dword = 0;          // Dword
  std::vector<uint8_t> bytes;  // the raw data as the platform stores it, for every type

  static RegValue FromString(std::u16string_view text);
  static RegValue FromDword(uint32_t value);
  static RegValue FromBinary(std::vector<uint8_t> bytes);
  // Any type from its stored data. String and ExpandString text is the data up
  // to its terminator (one trailing NUL dropped); MultiString text is the
  // strings separated by NULs (trailing NULs dropped); Dword `dword` is set
  // when the data is exactly 4 bytes.
  static RegValue FromRaw(RegType type, std::vector<uint8_t> bytes);

  bool operator==(const RegValue&) const = default;
};

// Key paths name the root key first: u"HKEY_LOCAL_MACHINE\\SOFTWARE\\vantroclient".
// The abbreviations HKLM, HKCU, HKCR, HKU are accepted. Key and value names
// compare without regard to case; an empty value name is the key's default value.

// The value, or nothing when the key or value is missing.
std::optional<RegValue> RegQueryValue(std::u16string_view keyPath, std::u16string_view valueName);

// A string value of at most `maxBytes` bytes of UTF-16 data including the
// terminator, as a buffer-size-limited query returns it; nothing when the value
// is missing, is not a string, or does not fit.
std::optional<std::u16string> RegQueryString(std::u16string_view keyPath, std::u16string_view valueName,
                                             size_t maxBytes = 260);

// A DWORD value, nothing when missing or of another type.
std::optional<uint32_t> RegQueryDword(std::u16string_view keyPath, std::u16string_view valueName);

// Whether the key exists.
bool RegKeyExists(std::u16string_view keyPath);

// Names of the key's direct subkeys, in file order.
std::vector<std::u16string> RegEnumSubkeys(std::u16string_view keyPath);

// Writes a value, creating the key (and its parents) when missing. False when
// the root is unknown, a name holds a line break or a lone surrogate (a hive
// line can't carry it), or the hive can't be read or written.
bool RegSetValue(std::u16string_view keyPath, std::u16string_view valueName, const RegValue& value);

// Creates a key (and its parents) without values; true when it exists
// afterwards. Refused like RegSetValue for names a hive line can't carry.
bool RegCreateKey(std::u16string_view keyPath);

// Removes one value; true when it is gone afterwards (also when it never was).
bool RegDeleteValue(std::u16string_view keyPath, std::u16string_view valueName);

// Removes a key with all its subkeys; true when it is gone afterwards. A root
// key is never removed.
bool RegDeleteTree(std::u16string_view keyPath);

}  // namespace platform
