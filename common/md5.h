// The MD5 message digest (RFC 1321): device keys, the computer device ID,
// verify codes and installer checks are all MD5 digests written as 32
// upper-case hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace common {

using Md5Digest = std::array<uint8_t, 16>;

// Incremental digest: Update any number of times, then Final once.
class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Md5Digest Final();

 private:
  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes hashed so far
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

Md5Digest Md5Of(const void* data, size_t size);
inline Md5Digest Md5Of(std::string_view bytes) { return Md5Of(bytes.data(), bytes.size()); }

// The digest of a whole file, read in large blocks; false when it can't be read.
bool Md5OfFile(const std::filesystem::path& path, Md5Digest& digest);

// 32 upper-case hexadecimal digits.
std::u16string Md5ToUpperHex(const Md5Digest& digest);
std::string Md5ToUpperHexAscii(const Md5Digest& digest);

}  // namespace common
