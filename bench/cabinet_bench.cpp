// The cabinet writer and reader in process, on 16 MiB of mixed files (text,
// binary-like data, incompressible data) made once: writer throughput by number
// of compression threads, and the reader's. The side-by-side comparison with
// gcab and cabextract is scripts/bench-cab.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/cabinet_reader.h"
#include "platform/cabinet_writer.h"

namespace {

namespace fs = std::filesystem;

// The input set shared by both benchmarks: `folder` is a fresh temporary directory, `files` are
// the 48 generated inputs under folder/src, and `bytes` is their total size, which both benchmarks
// use as the bytes processed per iteration.
struct DataSet {
  fs::path folder;
  std::vector<fs::path> files;
  int64_t bytes = 0;

  // mkdtemp fills in the XXXXXX of `pattern` in place, and nothing can run without the folder,
  // hence abort. The generator is seeded with 1, so every run writes the same files.
  DataSet() {
    std::string pattern = (fs::temp_directory_path() / "cabinet-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    folder = pattern;
    fs::create_directories(folder / "src");
    std::mt19937 random(1);
    static const char* words[] = {"DriverVer", "CopyFiles", "HKR,,", "ServiceBinary", "%12%\\net.sys",
                                  "[Strings]", "Provider", "0x00000001", "ndis", "NTx86.5.1"};
    // File i takes its kind from i % 3, giving 16 files of each kind. Its size is 65536 plus 0 to
    // 655359 bytes, so between 64 KiB and just under 704 KiB.
    for (int i = 0; i < 48; ++i) {
      std::string bytes;
      const size_t size = 64 * 1024 + random() % (640 * 1024);
      while (bytes.size() < size) {
        switch (i % 3) {
          case 0: bytes += std::string(words[random() % 10]) + (random() % 5 ? " = " : "\r\n"); break;
          // A run of 4 to 15 copies of a value 0 to 15 (bits 8 to 11 of v), then one byte from
          // bits 16 to 23.
          case 1: {  // code-like: short runs of few distinct bytes
            uint32_t v = random();
            bytes.append(4 + v % 12, static_cast<char>(v >> 8 & 0x0F));
            bytes.push_back(static_cast<char>(v >> 16));
            break;
          }
          // One random byte at a time, which the compressor can hardly shrink.
          default: bytes.push_back(static_cast<char>(random()));
        }
      }
      const fs::path file = folder / "src" / ("file" + std::to_string(i) + ".bin");
      std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      files.push_back(file);
      // `this->` is needed because the local string `bytes` hides the member.
      this->bytes += static_cast<int64_t>(bytes.size());
    }
  }
  // The error_code overload keeps the destructor from throwing when removal fails.
  ~DataSet() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// A function-local static, so the files are made on the first call only and removed at exit by
// ~DataSet.
DataSet& Data() {
  static DataSet data;
  return data;
}

// Stops at the first file AddFile refuses and returns false without calling Flush. Each file is
// stored under its bare file name.
bool Write(const fs::path& archive, unsigned threads) {
  platform::CabinetParameters parameters;
  parameters.threads = threads;
  platform::CabinetWriter writer(archive, parameters);
  for (const fs::path& file : Data().files)
    if (!writer.AddFile(file, file.filename().string(), platform::kDosEpoch, platform::kFileAttributeArchive))
      return false;
  return writer.Flush();
}

void BM_CabinetWrite(benchmark::State& state) {
  const fs::path archive = Data().folder / "w.cab";
  for (auto _ : state) {
    if (!Write(archive, static_cast<unsigned>(state.range(0)))) state.SkipWithError("write failed");
  }
  // Throughput counts the input bytes, not the archive bytes. The "archive" counter is the size of
  // the last archive written, which shows the compression reached.
  state.SetBytesProcessed(state.iterations() * Data().bytes);
  state.counters["archive"] = static_cast<double>(fs::file_size(archive));
}
// The argument is the number of compression threads. Real time is used because CPU time would add
// up across threads.
BENCHMARK(BM_CabinetWrite)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CabinetExtract(benchmark::State& state) {
  const fs::path archive = Data().folder / "r.cab";
  // The archive is written once, outside the timed loop, so only extraction is measured.
  if (!Write(archive, 0)) state.SkipWithError("write failed");
  const fs::path target = Data().folder / "out";
  for (auto _ : state) {
    // Each round extracts into an emptied folder, so no round finds the previous round's files.
    fs::remove_all(target);
    fs::create_directories(target);
    if (!platform::ExtractCabinet(archive, target)) state.SkipWithError("extract failed");
  }
  state.SetBytesProcessed(state.iterations() * Data().bytes);
}
BENCHMARK(BM_CabinetExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
