// The .reg text format of the registry hive: parsing and writing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform {

struct RegFileValue {
  std::u16string name;  // empty: the default value "@"
  RegValue value;

  bool operator==(const RegFileValue&) const = default;
};

struct RegFileKey {
  std::u16string path;  // as written between the brackets
  std::vector<RegFileValue> values;

  bool operator==(const RegFileKey&) const = default;
};

struct RegFile {
  std::vector<RegFileKey> keys;  // in file order

  // Case-insensitive lookups; nullptr when missing.
  RegFileKey* FindKey(std::u16string_view path);
  const RegFileKey* FindKey(std::u16string_view path) const;

  bool operator==(const RegFile&) const = default;
};

// Parses UTF-8 (or UTF-16LE with a byte-order mark) .reg text. Lines that do not
// parse are skipped; a key that appears twice is merged into its first place; a
// value that appears twice keeps its first place and the later line's data.
// Text that is not well-formed (bad UTF-8, lone surrogates) reads as U+FFFD.
RegFile ParseRegFile(std::string_view bytes);

// The text of a hive: the header line, then each key and its values, CR LF,
// in UTF-8. Parsing the result gives `file` back whenever `file` is something
// ParseRegFile can produce: no two keys or values of a key with the same name,
// no line breaks or lone surrogates in key paths or value names, no key path
// starting with '-'.
// A String value whose text can't be written between quotes (a line break, a
// lone surrogate, data without its terminator) is written as hex(1).
std::string FormatRegFile(const RegFile& file);

}  // namespace platform
