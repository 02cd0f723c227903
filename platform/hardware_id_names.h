// Names from a hardware ID database as Debian ships them (pci.ids, usb.ids):
// vendors, their devices and subsystems, and the class section ("C cc  name"
// with its subclasses and programming interfaces or protocols). The file is
// read whole once; each vendor's block is indexed the first time it is asked
// for, so a snapshot of thousands of devices reads each block once.
// Not thread-safe: one object per snapshot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class HardwareIdNames {
 public:
  HardwareIdNames() = default;  // knows no names
  explicit HardwareIdNames(std::string text);

  // The first of `candidates` that can be read; an empty database when none can.
  static HardwareIdNames Load(std::initializer_list<std::filesystem::path> candidates);

  bool empty() const { return text_.empty(); }

  std::optional<std::string_view> Vendor(uint16_t vendor);
  std::optional<std::string_view> Device(uint16_t vendor, uint16_t device);
  std::optional<std::string_view> Subsystem(uint16_t vendor, uint16_t device, uint16_t subVendor, uint16_t subDevice);
  // The most specific class name known: interface, subclass, then class.
  std::optional<std::string_view> ClassName(uint8_t classCode, uint8_t subclass, uint8_t interface);

 private:
  struct Block {
    size_t begin = 0, end = 0;  // the lines after the header line
    std::string_view name;
    bool indexed = false;
    std::unordered_map<uint32_t, std::string_view> devices;      // device
    std::unordered_map<uint64_t, std::string_view> subsystems;   // device << 32 | subvendor << 16 | subdevice
  };
  void IndexTopLevel();
  Block* FindVendor(uint16_t vendor);
  void IndexBlock(Block& block, bool classBlock);

  std::string text_;
  bool topIndexed_ = false;
  std::unordered_map<uint32_t, Block> vendors_;
  std::unordered_map<uint32_t, Block> classes_;
};

}  // namespace platform
