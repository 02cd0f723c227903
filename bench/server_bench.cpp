// What a device list costs the server: storing an upload and answering the
// device list, for the sample machine against the sample repository, and for
// a machine at the client's 4096-device limit against a repository of 2000
// packages (every device matched against every package's IDs).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/md5.h"
#include "server/driver_service.h"

namespace {

using namespace driver_server;
namespace fs = std::filesystem;

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

std::string Md5Hex(const std::string& text) { return common::Md5ToUpperHexAscii(common::Md5Of(text)); }

// A device list of `count` PCI devices, then the computer.
std::string DeviceList(int count) {
  std::ostringstream xml;
  xml << "<?xml version='1.0' encoding='utf-8'?><ORLN>";
  for (int i = 0; i < count; ++i) {
    std::string hw = "PCI\\VEN_" + Hex4(0x1000 + i % 64) + "&amp;DEV_" + Hex4(i) + "&amp;SUBSYS_00000000&amp;REV_01";
    xml << "<Item><DeviceId>" << Md5Hex(hw) << "</DeviceId><DeviceModelId>PCI\\X\\" << i
        << "</DeviceModelId><DeviceHwId>" << hw << "</DeviceHwId><DeviceCpId></DeviceCpId><Describes>Device " << i
        << "</Describes><Company>Vendor</Company><DeviceClassName>System</DeviceClassName></Item>";
  }
  xml << "<Item><DeviceId>" << Md5Hex("computer") << "</DeviceId><DeviceModelId>COMPUTER\\" << Md5Hex("computer")
      << "</DeviceModelId></Item></ORLN>";
  return xml.str();
}

// A repository of `count` packages with three IDs each, one in three of them
// matching one of the generated devices.
fs::path Repository(const fs::path& folder, int count) {
  fs::create_directories(folder / "packages");
  std::ofstream(folder / "categories.xml") << "<categories><category id='4' name='System' classes='System'/></categories>";
  for (int i = 0; i < count; ++i) {
    fs::path package = folder / "packages" / ("p" + std::to_string(i));
    fs::create_directories(package);
    std::ofstream(package / "driver.xml") << "<driver><version>1.0." << i
                                          << "</version><date>2009-01-02</date><size>1000</size>"
                                          << "<manufacturer>M" << i % 50 << "</manufacturer>"
                                          << "<hardware-id>PCI\\VEN_" << Hex4(0x1000 + i % 64) << "&amp;DEV_"
                                          << Hex4(i * 3) << "</hardware-id><hardware-id>PCI\\VEN_2000&amp;DEV_"
                                          << Hex4(i) << "</hardware-id><hardware-id>USB\\VID_" << Hex4(i)
                                          << "</hardware-id></driver>";
  }
  return folder;
}

FormFields UploadForm(const std::string& document) {
  return {{"ComputerId", "PC"}, {"ComputerName", "HOST"}, {"UserId", "0"},
          {"VerifyCode", Md5Hex(std::string("PCHOST0") + kDefaultProductCode)}, {"DeviceData", document}};
}

FormFields ListForm() {
  return {{"ComputerId", "PC"}, {"UserId", "0"}, {"OSVersion", "170393861"},
          {"VerifyCode", Md5Hex(std::string("PC0170393861") + kDefaultProductCode)}};
}

struct Setup {
  fs::path folder;
  std::unique_ptr<DriverService> service;
  std::string document;
  Setup(int devices, int packages) {
    char pattern[] = "/tmp/vantro-server-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    fs::path repository = packages > 0 ? Repository(folder / "repo", packages)
                                       : fs::path(VANTRO_SOURCE_DIR) / "samples/repository";
    service = std::make_unique<DriverService>(repository, (folder / "bench.db").string(), kDefaultProductCode,
                                              [](const std::string&) {});
    document = DeviceList(devices);
  }
  ~Setup() {
    service.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Arguments: devices, packages (0: the sample repository).
void BM_UploadDeviceList(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  FormFields form = UploadForm(setup.document);
  for (auto _ : state) {
    ServiceAnswer answer = setup.service->UploadDeviceList(form);
    if (answer.errorCode != 0) state.SkipWithError(answer.note.c_str());
  }
  state.counters["body_bytes"] = static_cast<double>(setup.document.size());
}
BENCHMARK(BM_UploadDeviceList)->Args({57, 0})->Args({4096, 2000})->Unit(benchmark::kMillisecond);

void BM_DeviceListAnswer(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  setup.service->UploadDeviceList(UploadForm(setup.document));
  FormFields form = ListForm();
  size_t bytes = 0;
  for (auto _ : state) {
    ServiceAnswer answer = setup.service->GetDeviceList(form);
    if (answer.errorCode != 0) state.SkipWithError(answer.note.c_str());
    bytes = answer.body.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DeviceListAnswer)->Args({57, 0})->Args({4096, 2000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
