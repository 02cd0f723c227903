// GUIDs as the platform lays them out (32-bit, 16-bit, 16-bit, 8 bytes) and
// their registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const Guid& a, const Guid& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(Guid) == 16);

// Upper-case registry form with braces and hyphens (38 characters), as the
// platform's GUID-to-string conversion writes it.
inline std::u16string FormatGuid(const Guid& guid) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out = u"{";
  auto put = [&out](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  put(guid.Data1, 8);
  out += u'-';
  put(guid.Data2, 4);
  out += u'-';
  put(guid.Data3, 4);
  out += u'-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  out += u'-';
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  out += u'}';
  return out;
}

// Strict parse of the registry form (either case); nothing for any other text.
inline std::optional<Guid> ParseGuid(std::u16string_view text) {
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return std::nullopt;
  uint8_t bytes[16];
  size_t pos = 1;
  for (int i = 0; i < 16; ++i) {
    if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
      if (text[pos] != u'-') return std::nullopt;
      ++pos;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k, ++pos) {
      char16_t c = text[pos];
      int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                  : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                           : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  if (pos != 37) return std::nullopt;
  Guid guid{};
  guid.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

}  // namespace platform
