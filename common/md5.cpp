// The MD5 message digest (RFC 1321), written for speed.
//
// MD5 is a chain of 64 dependent steps per 64-byte block, so the speed is set by
// the latency of that chain. Each step is written so that only the fewest
// operations depend on `b`, the word the previous step produced: the message
// word, the constant and (where the round function allows it) the part of the
// round function that does not involve `b` are added into `a` first, off the
// critical path. Whole blocks are hashed straight from the caller's memory; only
// a partial block at the ends of an Update is copied into the buffer.
#include "common/md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

namespace common {
namespace {

constexpr uint32_t kInit[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// The i-th little-endian 32-bit word of a block. memcpy compiles to a single
// load (folded into the add that uses it on x86).
[[gnu::always_inline]] inline uint32_t Word(const uint8_t* block, int i) {
  uint32_t w;
  std::memcpy(&w, block + 4 * i, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

// Makes the compiler materialise x here, so that it cannot re-associate the
// sum: clang otherwise adds the constant after the b-dependent term, one more
// operation on the critical path (about 20% slower).
#if defined(__GNUC__) || defined(__clang__)
#define MD5_PIN(x) __asm__("" : "+r"(x))
#else
#define MD5_PIN(x) ((void)0)
#endif

// One step: a = b + rotl(a + X[k] + t + off + on, s), where `off` does not
// involve b and `on` does. Everything but `on` is summed first.
#define MD5_STEP(a, b, off, on, k, s, t)         \
  {                                              \
    uint32_t sum = a + Word(p, k) + (t) + (off); \
    MD5_PIN(sum);                                \
    a = std::rotl(sum + (on), s) + (b);          \
  }

// F(b,c,d) = (b & c) | (~b & d), written as d ^ (b & (c ^ d)).
#define MD5_F(a, b, c, d, k, s, t) MD5_STEP(a, b, 0, (d) ^ ((b) & ((c) ^ (d))), k, s, t)
// G(b,c,d) = (b & d) | (c & ~d): the halves share no bits, so | is +.
#define MD5_G(a, b, c, d, k, s, t) MD5_STEP(a, b, (c) & ~(d), (b) & (d), k, s, t)
// H(b,c,d) = b ^ c ^ d.
#define MD5_H(a, b, c, d, k, s, t) MD5_STEP(a, b, 0, (b) ^ ((c) ^ (d)), k, s, t)
// I(b,c,d) = c ^ (b | ~d).
#define MD5_I(a, b, c, d, k, s, t) MD5_STEP(a, b, 0, (c) ^ ((b) | ~(d)), k, s, t)

// Hashes `blocks` whole 64-byte blocks at p into state, keeping the state in
// registers from one block to the next.
void Transform(uint32_t state[4], const uint8_t* p, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks != 0; --blocks, p += 64) {
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_F(a, b, c, d, 0, 7, 0xd76aa478u)
    MD5_F(d, a, b, c, 1, 12, 0xe8c7b756u)
    MD5_F(c, d, a, b, 2, 17, 0x242070dbu)
    MD5_F(b, c, d, a, 3, 22, 0xc1bdceeeu)
    MD5_F(a, b, c, d, 4, 7, 0xf57c0fafu)
    MD5_F(d, a, b, c, 5, 12, 0x4787c62au)
    MD5_F(c, d, a, b, 6, 17, 0xa8304613u)
    MD5_F(b, c, d, a, 7, 22, 0xfd469501u)
    MD5_F(a, b, c, d, 8, 7, 0x698098d8u)
    MD5_F(d, a, b, c, 9, 12, 0x8b44f7afu)
    MD5_F(c, d, a, b, 10, 17, 0xffff5bb1u)
    MD5_F(b, c, d, a, 11, 22, 0x895cd7beu)
    MD5_F(a, b, c, d, 12, 7, 0x6b901122u)
    MD5_F(d, a, b, c, 13, 12, 0xfd987193u)
    MD5_F(c, d, a, b, 14, 17, 0xa679438eu)
    MD5_F(b, c, d, a, 15, 22, 0x49b40821u)

    MD5_G(a, b, c, d, 1, 5, 0xf61e2562u)
    MD5_G(d, a, b, c, 6, 9, 0xc040b340u)
    MD5_G(c, d, a, b, 11, 14, 0x265e5a51u)
    MD5_G(b, c, d, a, 0, 20, 0xe9b6c7aau)
    MD5_G(a, b, c, d, 5, 5, 0xd62f105du)
    MD5_G(d, a, b, c, 10, 9, 0x02441453u)
    MD5_G(c, d, a, b, 15, 14, 0xd8a1e681u)
    MD5_G(b, c, d, a, 4, 20, 0xe7d3fbc8u)
    MD5_G(a, b, c, d, 9, 5, 0x21e1cde6u)
    MD5_G(d, a, b, c, 14, 9, 0xc33707d6u)
    MD5_G(c, d, a, b, 3, 14, 0xf4d50d87u)
    MD5_G(b, c, d, a, 8, 20, 0x455a14edu)
    MD5_G(a, b, c, d, 13, 5, 0xa9e3e905u)
    MD5_G(d, a, b, c, 2, 9, 0xfcefa3f8u)
    MD5_G(c, d, a, b, 7, 14, 0x676f02d9u)
    MD5_G(b, c, d, a, 12, 20, 0x8d2a4c8au)

    MD5_H(a, b, c, d, 5, 4, 0xfffa3942u)
    MD5_H(d, a, b, c, 8, 11, 0x8771f681u)
    MD5_H(c, d, a, b, 11, 16, 0x6d9d6122u)
    MD5_H(b, c, d, a, 14, 23, 0xfde5380cu)
    MD5_H(a, b, c, d, 1, 4, 0xa4beea44u)
    MD5_H(d, a, b, c, 4, 11, 0x4bdecfa9u)
    MD5_H(c, d, a, b, 7, 16, 0xf6bb4b60u)
    MD5_H(b, c, d, a, 10, 23, 0xbebfbc70u)
    MD5_H(a, b, c, d, 13, 4, 0x289b7ec6u)
    MD5_H(d, a, b, c, 0, 11, 0xeaa127fau)
    MD5_H(c, d, a, b, 3, 16, 0xd4ef3085u)
    MD5_H(b, c, d, a, 6, 23, 0x04881d05u)
    MD5_H(a, b, c, d, 9, 4, 0xd9d4d039u)
    MD5_H(d, a, b, c, 12, 11, 0xe6db99e5u)
    MD5_H(c, d, a, b, 15, 16, 0x1fa27cf8u)
    MD5_H(b, c, d, a, 2, 23, 0xc4ac5665u)

    MD5_I(a, b, c, d, 0, 6, 0xf4292244u)
    MD5_I(d, a, b, c, 7, 10, 0x432aff97u)
    MD5_I(c, d, a, b, 14, 15, 0xab9423a7u)
    MD5_I(b, c, d, a, 5, 21, 0xfc93a039u)
    MD5_I(a, b, c, d, 12, 6, 0x655b59c3u)
    MD5_I(d, a, b, c, 3, 10, 0x8f0ccc92u)
    MD5_I(c, d, a, b, 10, 15, 0xffeff47du)
    MD5_I(b, c, d, a, 1, 21, 0x85845dd1u)
    MD5_I(a, b, c, d, 8, 6, 0x6fa87e4fu)
    MD5_I(d, a, b, c, 15, 10, 0xfe2ce6e0u)
    MD5_I(c, d, a, b, 6, 15, 0xa3014314u)
    MD5_I(b, c, d, a, 13, 21, 0x4e0811a1u)
    MD5_I(a, b, c, d, 4, 6, 0xf7537e82u)
    MD5_I(d, a, b, c, 11, 10, 0xbd3af235u)
    MD5_I(c, d, a, b, 2, 15, 0x2ad7d2bbu)
    MD5_I(b, c, d, a, 9, 21, 0xeb86d391u)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
#undef MD5_PIN

void StoreLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Md5::Md5() { std::memcpy(state_, kInit, sizeof state_); }

void Md5::Update(const void* data, size_t size) {
  if (size == 0) return;
  auto p = static_cast<const uint8_t*>(data);
  length_ += size;

  if (buffered_ != 0) {
    const size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 64) return;
    Transform(state_, buffer_, 1);
    buffered_ = 0;
  }

  if (const size_t blocks = size / 64; blocks != 0) {
    Transform(state_, p, blocks);
    p += blocks * 64;
    size -= blocks * 64;
  }

  if (size != 0) {
    std::memcpy(buffer_, p, size);
    buffered_ = size;
  }
}

Md5Digest Md5::Final() {
  const uint64_t bits = length_ * 8;  // the length modulo 2^64, as RFC 1321 says

  // 0x80, zeros up to 56 bytes into a block, then the bit length little-endian.
  buffer_[buffered_++] = 0x80;
  if (buffered_ > 56) {
    std::memset(buffer_ + buffered_, 0, 64 - buffered_);
    Transform(state_, buffer_, 1);
    buffered_ = 0;
  }
  std::memset(buffer_ + buffered_, 0, 56 - buffered_);
  for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
  Transform(state_, buffer_, 1);

  Md5Digest digest;
  for (int i = 0; i < 4; ++i) StoreLe32(digest.data() + 4 * i, state_[i]);

  // Start afresh, so that an object used again after Final hashes a new message.
  std::memcpy(state_, kInit, sizeof state_);
  length_ = 0;
  buffered_ = 0;
  return digest;
}

Md5Digest Md5Of(const void* data, size_t size) {
  Md5 md5;
  md5.Update(data, size);
  return md5.Final();
}

bool Md5OfFile(const std::filesystem::path& path, Md5Digest& digest) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
#ifdef POSIX_FADV_SEQUENTIAL
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

  // 1 MiB, a whole number of blocks: every full read is hashed in place.
  constexpr size_t kChunk = size_t{1} << 20;
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  Md5 md5;
  bool ok = true;
  for (;;) {
    // Fill the buffer as far as the file goes, so that short reads (pipes,
    // network file systems) still hand whole blocks to Update.
    size_t filled = 0;
    bool eof = false;
    while (filled < kChunk) {
      const ssize_t n = ::read(fd, buffer.get() + filled, kChunk - filled);
      if (n > 0) {
        filled += static_cast<size_t>(n);
      } else if (n == 0) {
        eof = true;
        break;
      } else if (errno != EINTR) {
        ok = false;  // EISDIR for a folder, EIO, ...
        break;
      }
    }
    if (!ok) break;
    md5.Update(buffer.get(), filled);
    if (eof) break;
  }
  ::close(fd);
  if (!ok) return false;
  digest = md5.Final();
  return true;
}

namespace {

template <typename String>
String ToUpperHex(const Md5Digest& digest) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  String out(32, typename String::value_type{});
  for (size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = static_cast<typename String::value_type>(kDigits[digest[i] >> 4]);
    out[2 * i + 1] = static_cast<typename String::value_type>(kDigits[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::u16string Md5ToUpperHex(const Md5Digest& digest) { return ToUpperHex<std::u16string>(digest); }

std::string Md5ToUpperHexAscii(const Md5Digest& digest) { return ToUpperHex<std::string>(digest); }

}  // namespace common
