// MakeDeviceList + MakeClassList + both frees through the loaded library, on
// a generated machine of 4096 devices (and of 5000, past the lists' capacity),
// and beside it the live source: this machine's sysfs (argument 0) and a
// generated sysfs tree of 4096 device nodes.
// Counters: the memory the two lists hold while alive, and the process's peak
// resident size.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/drv_device.h"
#include "samples/tools/stress_machine.h"
#include "samples/tools/sysfs_tree.h"

namespace {

struct Library {
  void* handle = nullptr;
  uint32_t (*makeDevices)(_DRV_DEVICE**) = nullptr;
  void (*freeDevices)(_DRV_DEVICE*) = nullptr;
  uint32_t (*makeClasses)(_DRV_CLASS**) = nullptr;
  void (*freeClasses)(_DRV_CLASS*) = nullptr;

  Library() {
    auto path = std::filesystem::path(VANTRO_PROGRAM_DIR) / "winxp" / "libtessal.so";
    handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) return;
    makeDevices = reinterpret_cast<decltype(makeDevices)>(dlsym(handle, "MakeDeviceList"));
    freeDevices = reinterpret_cast<decltype(freeDevices)>(dlsym(handle, "FreeDeviceList"));
    makeClasses = reinterpret_cast<decltype(makeClasses)>(dlsym(handle, "MakeClassList"));
    freeClasses = reinterpret_cast<decltype(freeClasses)>(dlsym(handle, "FreeClassList"));
  }
  bool ok() const { return makeDevices && freeDevices && makeClasses && freeClasses; }
};

// A machine root of `devices` devices, made once per size and kept for the run.
std::filesystem::path StressRoot(uint32_t devices) {
  auto root = std::filesystem::temp_directory_path() / ("vantro-bench-stress-" + std::to_string(devices));
  if (!std::filesystem::exists(root / "devices" / "devices.xml")) samples::WriteStressMachine(root, devices);
  return root;
}

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void RunSnapshots(benchmark::State& state, const Library& library);

void BM_Snapshot(benchmark::State& state) {
  static Library library;
  if (!library.ok()) {
    state.SkipWithError("can't load winxp/libtessal.so");
    return;
  }
  auto devicesStored = static_cast<uint32_t>(state.range(0));
  setenv("VANTRO_ROOT", StressRoot(devicesStored).c_str(), 1);
  setenv("VANTRO_DEVICE_SOURCE", "file", 1);
  RunSnapshots(state, library);
}

// A generated system root of `devices` device nodes for the live source.
std::filesystem::path SysfsRoot(uint32_t devices) {
  auto root = std::filesystem::temp_directory_path() / ("vantro-bench-sysfs-" + std::to_string(devices));
  if (!std::filesystem::exists(root / "proc" / "version")) samples::WriteGeneratedSysfsTree(root, devices);
  return root;
}

void BM_LiveSnapshot(benchmark::State& state) {
  static Library library;
  if (!library.ok()) {
    state.SkipWithError("can't load winxp/libtessal.so");
    return;
  }
  auto devices = static_cast<uint32_t>(state.range(0));
  // Any machine root: the live source doesn't read it.
  setenv("VANTRO_ROOT", (std::filesystem::temp_directory_path() / "vantro-bench-live-root").c_str(), 1);
  setenv("VANTRO_DEVICE_SOURCE", "live", 1);
  if (devices == 0)
    unsetenv("VANTRO_LIVE_ROOT");  // this machine
  else
    setenv("VANTRO_LIVE_ROOT", SysfsRoot(devices).c_str(), 1);
  RunSnapshots(state, library);
}

// The CPU time of the whole process (all its threads), in seconds.
double ProcessCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RunSnapshots(benchmark::State& state, const Library& library) {
  uint32_t deviceCount = 0, classCount = 0;
  size_t held = 0;
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    size_t before = HeapInUse();
    _DRV_DEVICE* devices = nullptr;
    _DRV_CLASS* classes = nullptr;
    deviceCount = library.makeDevices(&devices);
    classCount = library.makeClasses(&classes);
    held = HeapInUse() - before;
    library.freeClasses(classes);
    library.freeDevices(devices);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // The CPU the snapshots took on all threads: the figure that a loaded
  // machine's wall time hides.
  state.counters["process_cpu_ms"] =
      (ProcessCpuSeconds() - cpuBefore) * 1000 / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["devices"] = deviceCount;
  state.counters["classes"] = classCount;
  state.counters["held_MiB"] = static_cast<double>(held) / (1 << 20);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

BENCHMARK(BM_Snapshot)->Arg(4096)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSnapshot)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
