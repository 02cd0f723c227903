// Builds SMBIOS structure tables byte by byte: the sample machine's table and
// the tables that tests feed the reader.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace samples {

class SmbiosBuilder {
 public:
  // One structure: type, handle, the formatted bytes after the 4-byte header,
  // and its strings (numbered from 1 in this order).
  SmbiosBuilder& Add(uint8_t type, uint16_t handle, const std::vector<uint8_t>& body,
                     std::initializer_list<std::string> strings = {}) {
    table_.push_back(static_cast<char>(type));
    table_.push_back(static_cast<char>(body.size() + 4));
    table_.push_back(static_cast<char>(handle & 0xFF));
    table_.push_back(static_cast<char>(handle >> 8));
    table_.append(body.begin(), body.end());
    for (const auto& s : strings) {
      table_ += s;
      table_.push_back('\0');
    }
    if (strings.size() == 0) table_.push_back('\0');
    table_.push_back('\0');
    return *this;
  }
  SmbiosBuilder& End(uint16_t handle) { return Add(127, handle, {}); }
  const std::string& bytes() const { return table_; }

 private:
  std::string table_;
};

// Little-endian helpers for structure bodies.
inline void PutWord(std::vector<uint8_t>& body, uint16_t v) {
  body.push_back(static_cast<uint8_t>(v));
  body.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutDword(std::vector<uint8_t>& body, uint32_t v) {
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace samples
