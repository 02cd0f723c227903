// MD5 throughput: the project's own digest, and OpenSSL's beside it when the
// build found OpenSSL.
//
//   md5_bench [benchmark flags]         Google Benchmark runs
//   md5_bench --file PATH [--openssl]   digest of one file with Md5OfFile: prints
//                                       the hex digest and the throughput (and,
//                                       with --openssl, OpenSSL's over the same
//                                       reads)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/md5.h"

#ifdef VANTRO_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// An xorshift64 generator with shifts 13, 7 and 17 and a fixed seed: every run gets the same
// bytes, and each byte is the low 8 bits of the state.
std::vector<uint8_t> RandomBuffer(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<uint8_t>(state);
  }
  return bytes;
}

// Two cached buffers. The 1 MiB one is kept in `small`. Any other size lives in `large` and is
// rebuilt only when the requested size changes; for example, 64 << 20 makes a 67108864-byte buffer
// once, and later benchmarks asking for that size reuse it.
const std::vector<uint8_t>& Buffer(size_t size) {
  static std::vector<uint8_t> small = RandomBuffer(size_t{1} << 20);
  static std::vector<uint8_t> large;
  if (size == small.size()) return small;
  if (large.size() != size) large = RandomBuffer(size);
  return large;
}

// Bytes processed is the iteration count times the buffer size, so the report shows MD5
// throughput.
void BM_Md5Of(benchmark::State& state) {
  const auto& bytes = Buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    common::Md5Digest digest = common::Md5Of(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Md5Of)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// Small inputs, as device keys and verify codes are: the fixed cost of a digest.
void BM_Md5OfShort(benchmark::State& state) {
  // A 44-byte key. With MD5's 1-byte marker and 8-byte length it pads to 53 bytes, one 64-byte
  // block, so this measures the fixed cost of a single block.
  const std::string key = "PCI\\VEN_8086&DEV_1533&SUBSYS_15331849&REV_03";
  for (auto _ : state) {
    common::Md5Digest digest = common::Md5Of(key);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(key.size()));
}
BENCHMARK(BM_Md5OfShort);

#ifdef VANTRO_HAVE_OPENSSL
// A one-shot digest. `length` receives the digest size, and the return value is not checked.
void OpenSslMd5(const void* data, size_t size, unsigned char out[16]) {
  unsigned int length = 0;
  EVP_Digest(data, size, out, &length, EVP_md5(), nullptr);
}

void BM_OpenSslMd5(benchmark::State& state) {
  const auto& bytes = Buffer(static_cast<size_t>(state.range(0)));
  unsigned char digest[16];
  for (auto _ : state) {
    OpenSslMd5(bytes.data(), bytes.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_OpenSslMd5)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// OpenSSL over a file, read the way Md5OfFile reads it (1 MiB at a time).
bool OpenSslMd5OfFile(const char* path, unsigned char out[16]) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(size_t{1} << 20);
  // The context hashes each chunk as it is read. On a read error `ok` turns false, but the loop
  // still breaks to the code that finalizes and frees the context and closes the descriptor.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
  }
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, out, &length);
  EVP_MD_CTX_free(ctx);
  ::close(fd);
  return ok;
}
#endif

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The size comes from seeking to the end, and is 0 when the file can't be opened or the seek
// fails.
double FileSize(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return size < 0 ? 0 : static_cast<double>(size);
}

// --file PATH [--openssl]: the best of three runs (the first warms the cache).
int HashFile(const char* path, bool openssl) {
  const double size = FileSize(path);
  common::Md5Digest digest{};
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (!common::Md5OfFile(path, digest)) {
      std::fprintf(stderr, "md5_bench: can't read %s\n", path);
      return 1;
    }
    const double seconds = SecondsSince(start);
    // The first run sets `best`, and later runs replace it only when faster.
    if (run == 0 || seconds < best) best = seconds;
  }
  const std::string hex = common::Md5ToUpperHexAscii(digest);
  // MiB/s is size / seconds / 2^20; for example, a 512 MiB file hashed in 0.5 s gives 1024.0.
  std::printf("vantro  %s  %.1f MiB/s  (%.3f s)\n", hex.c_str(), size / best / (1 << 20), best);

  if (openssl) {
#ifdef VANTRO_HAVE_OPENSSL
    unsigned char out[16];
    best = 0;
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      if (!OpenSslMd5OfFile(path, out)) {
        std::fprintf(stderr, "md5_bench: can't read %s\n", path);
        return 1;
      }
      const double seconds = SecondsSince(start);
      if (run == 0 || seconds < best) best = seconds;
    }
    common::Md5Digest theirs;
    // Copying OpenSSL's 16 bytes into an Md5Digest lets both lines print through the same hex
    // formatter, so the two digests can be compared side by side.
    std::memcpy(theirs.data(), out, 16);
    std::printf("openssl %s  %.1f MiB/s  (%.3f s)\n", common::Md5ToUpperHexAscii(theirs).c_str(),
                size / best / (1 << 20), best);
#else
    std::printf("openssl (not built with OpenSSL)\n");
#endif
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // File mode needs --file as argv[1] and the path as argv[2], with --openssl only as argv[3]. Any
  // other command line goes to Google Benchmark.
  if (argc >= 3 && std::strcmp(argv[1], "--file") == 0) {
    const bool openssl = argc >= 4 && std::strcmp(argv[3], "--openssl") == 0;
    return HashFile(argv[2], openssl);
  }
  benchmark::Initialize(&argc, argv);
  // A flag Google Benchmark doesn't know ends the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
