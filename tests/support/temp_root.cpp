/*
 * Gives a test its own machine root. The constructor creates a unique temporary folder and points
 * VANTRO_ROOT at it with VANTRO_DEVICE_SOURCE set to file, remembering any earlier values. The
 * destructor restores or unsets both variables before removing the folder, and WriteFile and
 * WriteRegistry place test data below it.
 */
#include "tests/support/temp_root.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempMachineRoot::TempMachineRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantro-root-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (const char* old = std::getenv("VANTRO_ROOT")) {
    previous_ = old;
    hadPrevious_ = true;
  }
  setenv("VANTRO_ROOT", path_.c_str(), 1);
  if (const char* old = std::getenv("VANTRO_DEVICE_SOURCE")) {
    previousSource_ = old;
    hadPreviousSource_ = true;
  }
  setenv("VANTRO_DEVICE_SOURCE", "file", 1);
}

TempMachineRoot::~TempMachineRoot() {
  if (hadPrevious_)
    setenv("VANTRO_ROOT", previous_.c_str(), 1);
  else
    unsetenv("VANTRO_ROOT");
  if (hadPreviousSource_)
    setenv("VANTRO_DEVICE_SOURCE", previousSource_.c_str(), 1);
  else
    unsetenv("VANTRO_DEVICE_SOURCE");
  std::error_code ec;
  // The error_code form keeps remove_all from throwing inside a destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempMachineRoot::WriteRegistry(std::string_view body) const {
  // The .reg header line is followed by a blank line, both ending in CRLF.
  WriteFile("registry.reg", std::string("Windows Registry Editor Version 5.00\r\n\r\n") + std::string(body));
}

void TempMachineRoot::WriteFile(std::string_view relative, std::string_view bytes) const {
  auto target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_support
