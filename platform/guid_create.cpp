/*
 * Fills 16 bytes from getrandom, retrying after signal interruptions and continuing after short
 * reads, then packs them into a Guid marked as version 4.
 */
#include "platform/guid_create.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace platform {

std::optional<Guid> CreateGuid() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  Guid guid{};
  guid.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 (random) and the standard variant, as the platform's generator marks them.
  guid.Data3 = static_cast<uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  // The top two bits of the first Data4 byte become 10, the standard variant; for example, 0xFF
  // becomes 0xBF.
  guid.Data4[0] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  for (int i = 1; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

}  // namespace platform
