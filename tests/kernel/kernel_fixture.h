// Machines for the kernel tests: the shipped sample desktop, or a small
// device database written by the test, with the control registered so that
// the kernel finds the program folder of this build.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/temp_root.h"

namespace kernel_testing {

// Copies the sample machine (registry, devices, SMBIOS table) into the root.
void CopySampleMachine(const testing_support::TempMachineRoot& root);

// Registers the scriptable control's library in the build's program folder.
void RegisterControl();

// Writes a device database: `body` goes between <DeviceDatabase> and its end tag.
void WriteDatabase(const testing_support::TempMachineRoot& root, std::string_view body);

// 32 upper-case hex digits of the MD5 of `bytes`, for expectations.
std::string Md5Hex(std::string_view bytes);

inline std::filesystem::path ProgramDir() { return VANTRO_PROGRAM_DIR; }

}  // namespace kernel_testing
