// A generated machine root with many devices, for benchmarks and for showing
// the lists' 4096-record capacity: the registry of a Windows XP machine
// (code page 936) and a device database of the requested size.
#pragma once

#include <cstdint>
#include <filesystem>

namespace samples {

// Writes <root>/registry.reg and <root>/devices/devices.xml with `deviceCount`
// devices spread over the usual setup classes: every seventh device installed
// but not present, every eleventh without a driver. False when a file can't
// be written.
bool WriteStressMachine(const std::filesystem::path& root, uint32_t deviceCount);

}  // namespace samples
