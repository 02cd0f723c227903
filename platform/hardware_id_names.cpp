/*
 * Answers name lookups from a pci.ids-style text held whole in memory. The first lookup scans only
 * the unindented lines and records, for each vendor and class, the byte range of its indented
 * lines. A block's device and subsystem lines are parsed only when that block is first asked
 * about. Every name returned is a view into the held text.
 */
#include "platform/hardware_id_names.h"

#include "platform/atomic_file.h"

namespace platform {
namespace {

// The hex number of exactly `digits` digits at the start of `line`,
// followed by two blanks; the name after them.
bool HexValue(std::string_view text, size_t digits, uint32_t& value) {
  // Reads exactly `digits` hex characters from the front, in either case, and rejects anything
  // else; nothing after them is checked here.
  if (text.size() < digits) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

bool SplitEntry(std::string_view line, size_t digits, uint32_t& value, std::string_view& name) {
  // Needs the digits, two spaces and at least one name character; for example, "8086  Intel
  // Corporation" with 4 digits gives 0x8086 and the name.
  if (line.size() < digits + 3 || line[digits] != ' ' || line[digits + 1] != ' ') return false;
  if (!HexValue(line, digits, value)) return false;
  name = line.substr(digits + 2);
  while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.remove_suffix(1);
  // A name made only of blanks or a carriage return makes the entry invalid.
  return !name.empty();
}

}  // namespace

HardwareIdNames::HardwareIdNames(std::string text) : text_(std::move(text)) {}

HardwareIdNames HardwareIdNames::Load(std::initializer_list<std::filesystem::path> candidates) {
  for (const auto& path : candidates) {
    std::string bytes;
    // The databases are a few MiB; anything far bigger is not one.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // A size that can't be read, or one above 64 MiB, skips to the next candidate.
    if (ec || size > (64u << 20)) continue;
    if (ReadFileWhole(path, bytes)) return HardwareIdNames(std::move(bytes));
  }
  return HardwareIdNames();
}

void HardwareIdNames::IndexTopLevel() {
  topIndexed_ = true;
  std::string_view text = text_;
  Block* open = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Empty, comment and indented lines leave the open block running, so comments inside a
    // vendor's list stay within its range.
    if (!line.empty() && line[0] != '\t' && line[0] != '#') {
      // Any other top-level line ends the open block, even one that is neither a vendor nor a
      // class.
      if (open) open->end = pos;
      open = nullptr;
      uint32_t value = 0;
      std::string_view name;
      // Class headers look like "C 02  Network controller": two hex digits after the "C " prefix.
      if (line.size() > 2 && line[0] == 'C' && line[1] == ' ' && SplitEntry(line.substr(2), 2, value, name)) {
        open = &classes_[value];
      } else if (SplitEntry(line, 4, value, name)) {
        open = &vendors_[value];
      }
      // A repeated entry keeps its first block.
      if (open && open->end != 0) open = nullptr;
      if (open) {
        open->name = name;
        // The block starts at the header's newline, so its text begins with an empty line that
        // IndexBlock passes over.
        open->begin = end;
      }
    }
    pos = end + 1;
  }
  // The last block runs to the end of the text.
  if (open) open->end = text.size();
}

HardwareIdNames::Block* HardwareIdNames::FindVendor(uint16_t vendor) {
  if (!topIndexed_) IndexTopLevel();
  auto found = vendors_.find(vendor);
  return found == vendors_.end() ? nullptr : &found->second;
}

void HardwareIdNames::IndexBlock(Block& block, bool classBlock) {
  block.indexed = true;
  std::string_view text = std::string_view(text_).substr(block.begin, block.end - block.begin);
  const size_t digits = classBlock ? 2 : 4;
  uint32_t current = 0;
  bool haveCurrent = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    uint32_t value = 0;
    std::string_view name;
    // Second-level lines count only after a valid first-level line; those that follow an
    // unparseable device line are dropped.
    if (line.size() > 2 && line[0] == '\t' && line[1] == '\t' && haveCurrent) {
      line.remove_prefix(2);
      if (classBlock) {
        // Class blocks key programming interfaces by subclass << 32 | interface.
        if (SplitEntry(line, 2, value, name)) block.subsystems.emplace(uint64_t{current} << 32 | value, name);
      } else {
        uint32_t subVendor = 0, subDevice = 0;
        // "ssss dddd  name": subsystem vendor, subsystem device.
        if (line.size() > 10 && line[4] == ' ' && HexValue(line, 4, subVendor) &&
            SplitEntry(line.substr(5), 4, subDevice, name))
          block.subsystems.emplace(uint64_t{current} << 32 | subVendor << 16 | subDevice, name);
      }
    } else if (line.size() > 1 && line[0] == '\t' && line[1] != '\t') {
      // Vendor blocks use four-digit device IDs; class blocks use two-digit subclasses.
      haveCurrent = SplitEntry(line.substr(1), digits, value, name);
      if (haveCurrent) {
        current = value;
        block.devices.emplace(value, name);
      }
    }
  }
}

std::optional<std::string_view> HardwareIdNames::Vendor(uint16_t vendor) {
  if (Block* block = FindVendor(vendor)) return block->name;
  return std::nullopt;
}

std::optional<std::string_view> HardwareIdNames::Device(uint16_t vendor, uint16_t device) {
  Block* block = FindVendor(vendor);
  if (!block) return std::nullopt;
  if (!block->indexed) IndexBlock(*block, false);
  auto found = block->devices.find(device);
  if (found == block->devices.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string_view> HardwareIdNames::Subsystem(uint16_t vendor, uint16_t device, uint16_t subVendor,
                                                           uint16_t subDevice) {
  Block* block = FindVendor(vendor);
  if (!block) return std::nullopt;
  if (!block->indexed) IndexBlock(*block, false);
  // For example, device 0x1234 with subsystem 0x8086:0x0001 looks up the key 0x0000123480860001.
  auto found = block->subsystems.find(uint64_t{device} << 32 | uint32_t{subVendor} << 16 | subDevice);
  if (found == block->subsystems.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string_view> HardwareIdNames::ClassName(uint8_t classCode, uint8_t subclass, uint8_t interface) {
  if (!topIndexed_) IndexTopLevel();
  auto found = classes_.find(classCode);
  if (found == classes_.end()) return std::nullopt;
  Block& block = found->second;
  if (!block.indexed) IndexBlock(block, true);
  // Tries the interface entry first, then the subclass, then the class's own name; for example,
  // class 0x0C, subclass 0x03, interface 0x30 first looks up 0x0300000030.
  auto pi = block.subsystems.find(uint64_t{subclass} << 32 | interface);
  if (pi != block.subsystems.end()) return pi->second;
  auto sub = block.devices.find(subclass);
  if (sub != block.devices.end()) return sub->second;
  return block.name;
}

}  // namespace platform
