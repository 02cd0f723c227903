// Any bytes as the driver server's answer to the device list upload, the
// device list query and the single-device query: loaded as XML, then taken as
// each of the three answers by an empty device store and inventory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <pugixml.hpp>

#include "kernel/server_answers.h"

namespace {

std::filesystem::path SavedCopy() {
  static const std::filesystem::path path = [] {
    auto folder = std::filesystem::temp_directory_path() / ("kernel_requests_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder / "DeviceDetail.xml";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pugi::xml_document answer;
  if (!answer.load_buffer(data, size)) return 0;
  velmor::CDeviceStore store;
  velmor::CComputerInfo computer;
  computer.ComputerDeviceId = u"AB5ECEBCA0191E5571C5FC9C8FF8500F";
  (void)velmor::AnswerErrorCode(answer);
  (void)velmor::AcceptUploadAnswer(answer, store, computer);
  (void)velmor::AcceptDeviceQueryAnswer(answer, store);
  (void)velmor::AcceptDeviceListAnswer(answer, store, SavedCopy());
  return 0;
}
