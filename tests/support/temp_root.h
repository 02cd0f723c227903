// A fresh machine root for one test: a temporary folder that VANTRO_ROOT points
// at while the object lives, removed afterwards. Tests never touch a user's root.
// Its device database is the file devices/devices.xml (VANTRO_DEVICE_SOURCE=file),
// so that a root without that file is an empty machine, not the computer the
// tests run on; tests of the live source choose it themselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempMachineRoot {
 public:
  TempMachineRoot();
  ~TempMachineRoot();
  TempMachineRoot(const TempMachineRoot&) = delete;
  TempMachineRoot& operator=(const TempMachineRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes registry.reg with the header line followed by `body` (.reg lines).
  void WriteRegistry(std::string_view body) const;

  // Writes any file below the root, creating its folders.
  void WriteFile(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
  std::string previous_;
  bool hadPrevious_ = false;
  std::string previousSource_;
  bool hadPreviousSource_ = false;
};

// Reads a whole file into a string (empty when missing).
std::string ReadFile(const std::filesystem::path& path);

}  // namespace testing_support
