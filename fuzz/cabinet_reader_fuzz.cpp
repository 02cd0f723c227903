// Fuzz target for the cabinet reader: the input is an archive, listed and then
// unpacked into a scratch folder. Damaged input must fail cleanly, never crash,
// hang or write outside the folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cabinet_reader.h"

namespace {

const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "cabinet-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path archive = Scratch() / "input.cab";
  const std::filesystem::path target = Scratch() / "out";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::filesystem::create_directories(target);
  std::vector<platform::CabinetEntry> entries;
  std::string error;
  platform::IsCabinet(archive);
  platform::ListCabinet(archive, entries, &error);
  platform::ExtractCabinet(archive, target, &error);
  // Only the target folder may have gained anything.
  for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
    const auto name = entry.path().filename();
    if (name != "input.cab" && name != "out") abort();
  }
  std::error_code ignored;
  std::filesystem::remove_all(target, ignored);
  return 0;
}
