/*
 * Computes the cabinet data block checksum and turns a stored entry name into a Linux file name,
 * refusing any name that is not a single plain path component.
 */
#include "platform/cabinet_format.h"

#include "platform/text.h"

namespace platform::cabinet {

uint32_t Checksum(const uint8_t* data, size_t size, uint32_t seed) {
  uint32_t sum = seed;
  size_t words = size / 4;
  for (size_t i = 0; i < words; ++i, data += 4) sum ^= ReadLe32(data);
  uint32_t tail = 0;
  // The trailing bytes go in first-highest: a three-byte tail 01 02 03 becomes 0x010203, not the
  // little-endian 0x030201, before being XORed into the sum.
  switch (size % 4) {
    case 3: tail |= static_cast<uint32_t>(*data++) << 16; [[fallthrough]];
    case 2: tail |= static_cast<uint32_t>(*data++) << 8; [[fallthrough]];
    case 1: tail |= *data; break;
    default: break;
  }
  return sum ^ tail;
}

std::string EntryFileName(std::string_view stored, bool utf8) {
  if (stored.empty() || stored.size() > kMaxNameBytes) return {};
  std::string name;
  if (utf8) {
    // UTF-8 names go through a UTF-16 round trip, so invalid sequences are replaced rather than
    // kept.
    name = Utf16ToUtf8(Utf8ToUtf16(stored));  // replaces invalid sequences
  } else {
    bool ascii = true;
    for (unsigned char c : stored) ascii = ascii && c < 0x80;
    name = ascii ? std::string(stored) : Utf16ToUtf8(AnsiToUtf16(stored));
  }
  if (name == "." || name == "..") return {};
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return {};
  }
  return name;
}

}  // namespace platform::cabinet
