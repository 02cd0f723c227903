// GetDeviceDetail's document and the device list document on a generated
// machine of 4096 devices, every device with server data (five versions
// each). The lower bound beside each: pugixml alone building a tree of the
// same shape and texts (taken from the report itself) and saving it. The
// reports should cost at most twice that bound; the "ratio" counter of each
// report benchmark says how far they are (fastest rounds of thread CPU time).
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <time.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "kernel/device_detail_document.h"
#include "kernel/device_list_document.h"
#include "platform/text.h"
#include "samples/tools/stress_machine.h"

namespace {

constexpr uint32_t kDevices = 4096;
constexpr int kRounds = 30;  // of each side, for the ratio

struct Machine {
  velmor::CDeviceStore store;
  velmor::CComputerInfo computer;
  bool ok = false;

  Machine() {
    auto root = std::filesystem::temp_directory_path() / ("vantro-bench-reports-" + std::to_string(kDevices));
    if (!std::filesystem::exists(root / "devices" / "devices.xml")) samples::WriteStressMachine(root, kDevices);
    setenv("VANTRO_ROOT", root.c_str(), 1);
    ok = store.BindAndSnapshot(VANTRO_PROGRAM_DIR) == 1;
    auto& server = store.serverData();
    for (int32_t id = 1; id <= 10; ++id) {
      server.categories[id] = {u"类别 " + platform::Utf8ToUtf16(std::to_string(id)), u"category.png"};
      server.manufacturers[id] = u"Manufacturer " + platform::Utf8ToUtf16(std::to_string(id));
    }
    int32_t n = 0;
    for (const auto& [key, entry] : store.devices()) {
      velmor::DeviceInfo info;
      info.key = key;
      info.databaseId = ++n;
      info.deviceName = u"Device " + platform::Utf8ToUtf16(std::to_string(n));
      info.categoryId = n % 12;  // some unknown categories and manufacturers too
      info.manufacturerId = n % 11;
      info.inUse = 1;
      for (int32_t v = 1; v <= 5; ++v) {
        velmor::VersionInfo version;
        version.id = v;
        version.name = u"6.14.11." + platform::Utf8ToUtf16(std::to_string(7000 + v));
        version.date = u"200" + platform::Utf8ToUtf16(std::to_string(4 + v)) + u"-0" + platform::Utf8ToUtf16(std::to_string(v)) + u"-1" + platform::Utf8ToUtf16(std::to_string(v));
        version.uploaded = v % 2;
        version.size = 1000000 * v;
        version.provider = u"Provider";
        version.manufacturer = u"Manufacturer";
        info.versions.emplace(v, version);
      }
      server.devices.emplace(key, std::move(info));
    }
    computer.ComputerDeviceId = u"0123456789ABCDEF0123456789ABCDEF";
    computer.MakerName = u"联想";
    computer.MakerKey = "LENOVO";
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// CPU seconds of this thread: the machine running the benchmark may be busy,
// and both figures of a ratio must be measured alike.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Copies `from`'s elements, attributes and texts under `to`, one node at a time.
void Rebuild(const pugi::xml_node& from, pugi::xml_node to) {
  for (auto attribute : from.attributes()) to.append_attribute(attribute.name()).set_value(attribute.value());
  for (auto child : from.children()) {
    if (child.type() == pugi::node_element)
      Rebuild(child, to.append_child(child.name()));
    else if (child.type() == pugi::node_pcdata)
      to.append_child(pugi::node_pcdata).set_value(child.value());
  }
}

// One round of pugixml alone on `shape`: build the same tree, then save it.
void PugixmlAlone(const pugi::xml_document& shape) {
  pugi::xml_document document;
  Rebuild(shape.document_element(), document.append_child(shape.document_element().name()));
  StringWriter writer;
  document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  benchmark::DoNotOptimize(writer.text.data());
}

template <typename Work>
double Timed(Work work) {
  double start = ThreadSeconds();
  work();
  return ThreadSeconds() - start;
}

pugi::xml_document Shape(const std::u16string& text) {
  pugi::xml_document document;
  document.load_buffer(text.data(), text.size() * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16);
  return document;
}

template <typename Build>
void RunReport(benchmark::State& state, Build build) {
  Machine& machine = TheMachine();
  if (!machine.ok) {
    state.SkipWithError("can't take the snapshot of the generated machine");
    return;
  }
  size_t bytes = 0;
  std::u16string last;
  for (auto _ : state) {
    last = build(machine);
    bytes = last.size() * sizeof(char16_t);
    benchmark::DoNotOptimize(last.data());
  }
  // The ratio: rounds of the report and of the bound taken in turn, the
  // fastest of each kept, so that a busy machine disturbs both alike.
  auto shape = Shape(last);
  double report = 1e9, alone = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    report = std::min(report, Timed([&] { benchmark::DoNotOptimize(build(machine).data()); }));
    alone = std::min(alone, Timed([&] { PugixmlAlone(shape); }));
  }
  state.counters["report_ms"] = report * 1e3;
  state.counters["pugixml_alone_ms"] = alone * 1e3;
  state.counters["ratio"] = report / alone;
  state.counters["devices"] = static_cast<double>(machine.store.devices().size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_DeviceDetailDocument(benchmark::State& state) {
  RunReport(state, [](Machine& m) {
    auto lock = m.store.ReadServerData();
    return velmor::BuildDeviceDetailDocument(m.store, m.store.serverData());
  });
}
BENCHMARK(BM_DeviceDetailDocument)->Unit(benchmark::kMillisecond);

void BM_DeviceListDocument(benchmark::State& state) {
  RunReport(state, [](Machine& m) { return velmor::BuildDeviceListDocument(m.store, m.computer); });
}
BENCHMARK(BM_DeviceListDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
