/*
 * Walks a raw SMBIOS structure table and fills an inventory from the first BIOS, system, baseboard
 * and enclosure structures it meets. ParseSmbiosTable steps from structure to structure using each
 * one's length byte and its NUL-ended string set. It wraps each structure in a Structure that
 * reads bytes and string numbers without going past the formatted area, then copies fields by
 * their standard offsets. FormatSmbiosUuid turns the system structure's 16 UUID bytes into text.
 */
#include "sysinfo/smbios_table.h"

#include <cstdio>
#include <vector>

namespace kapsel {

namespace {

// Structure type numbers from the SMBIOS standard; type 127 marks the end of the table.
constexpr uint8_t kTypeBios = 0;
constexpr uint8_t kTypeSystem = 1;
constexpr uint8_t kTypeBaseboard = 2;
constexpr uint8_t kTypeChassis = 3;
constexpr uint8_t kTypeEndOfTable = 127;

// One structure: its formatted area and the strings that follow it.
class Structure {
 public:
  Structure(std::string_view formatted, std::vector<std::string_view> strings)
      : formatted_(formatted), strings_(std::move(strings)) {}

  // A field that a shorter structure lacks reads as 0, which String treats as "no string", so
  // older layouts give empty text instead of reading past the area.
  uint8_t Byte(size_t offset) const {
    return offset < formatted_.size() ? static_cast<uint8_t>(formatted_[offset]) : 0;
  }
  // For example, Has(0x08, 16) holds only when the formatted length is at least 0x18 (24) bytes.
  bool Has(size_t offset, size_t size = 1) const { return offset + size <= formatted_.size(); }
  // The string whose number is stored at `offset`; empty for 0, a missing
  // field or a number past the string set.
  std::string String(size_t offset) const {
    uint8_t number = Byte(offset);
    // String numbers start at 1, so number 1 selects strings_[0]; with two strings, number 3 gives
    // empty text.
    if (number == 0 || number > strings_.size()) return {};
    return std::string(TrimTrailingBlanks(strings_[number - 1]));
  }

 private:
  // Only trailing spaces and tabs are removed; leading blanks stay.
  static std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }
  // Both members are views into the caller's table, so a Structure must not outlive that buffer.
  std::string_view formatted_;
  std::vector<std::string_view> strings_;
};

}  // namespace

std::string FormatSmbiosUuid(const uint8_t (&b)[16]) {
  bool allZero = true, allOnes = true;
  for (uint8_t byte : b) {
    allZero = allZero && byte == 0x00;
    allOnes = allOnes && byte == 0xFF;
  }
  // These two patterns are the standard's "not present" and "not set" markers and yield empty
  // text.
  if (allZero || allOnes) return {};
  char text[40];
  // Bytes 00 01 02 … 0F print as 03020100-0504-0706-0809-0A0B0C0D0E0F. The first three fields are
  // byte-swapped and the last eight bytes keep their order; 36 characters plus the NUL fit in
  // text.
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

SmbiosInventory ParseSmbiosTable(std::string_view table) {
  SmbiosInventory inventory;
  size_t pos = 0;
  // Each structure needs at least its 4-byte header. pos never passes table.size(), because cursor
  // stops at or before the end, so this subtraction cannot wrap.
  while (table.size() - pos >= 4) {
    uint8_t type = static_cast<uint8_t>(table[pos]);
    uint8_t length = static_cast<uint8_t>(table[pos + 1]);
    // A length below 4 cannot hold the header, and a length past the remaining bytes cannot fit;
    // either one ends the walk and keeps what was read before.
    if (length < 4 || length > table.size() - pos) break;
    std::string_view formatted = table.substr(pos, length);

    // The string set: NUL-terminated strings ended by an empty one; a
    // structure without strings still ends with two NULs.
    size_t cursor = pos + length;
    std::vector<std::string_view> strings;
    bool terminated = false;
    // For a formatted area followed by "ab\0cd\0\0", the loop collects "ab" and "cd", then the
    // empty string at the last NUL ends the set, and cursor lands on the next structure.
    while (cursor < table.size()) {
      size_t end = table.find('\0', cursor);
      if (end == std::string_view::npos) break;
      if (end == cursor) {
        // An empty string ends the set; right after the formatted area the set
        // is empty and takes one more NUL.
        if (strings.empty()) {
          // If the second NUL is missing or the table ends here, terminated stays false and the
          // walk stops.
          if (end + 1 < table.size() && table[end + 1] == '\0') {
            cursor = end + 2;
            terminated = true;
          }
        } else {
          cursor = end + 1;
          terminated = true;
        }
        break;
      }
      strings.push_back(table.substr(cursor, end - cursor));
      cursor = end + 1;
    }
    if (!terminated) break;

    Structure s(formatted, std::move(strings));
    switch (type) {
      case kTypeBios:
        // Only the first structure of each type is kept; later duplicates are skipped.
        if (!inventory.bios.present) {
          // Offsets 0x04, 0x05 and 0x08 hold the string numbers for the BIOS vendor, version and
          // release date.
          inventory.bios = {true, s.String(0x04), s.String(0x05), s.String(0x08)};
        }
        break;
      case kTypeSystem:
        if (!inventory.system.present) {
          auto& sys = inventory.system;
          sys.present = true;
          sys.manufacturer = s.String(0x04);
          sys.product = s.String(0x05);
          sys.version = s.String(0x06);
          sys.serialNumber = s.String(0x07);
          // The UUID field needs the full 16 bytes at 0x08; a structure shorter than 0x18 bytes
          // leaves uuid empty.
          if (s.Has(0x08, 16)) {
            uint8_t uuid[16];
            for (size_t i = 0; i < 16; ++i) uuid[i] = s.Byte(0x08 + i);
            sys.uuid = FormatSmbiosUuid(uuid);
          }
          if (s.Has(0x19)) sys.skuNumber = s.String(0x19);
          if (s.Has(0x1A)) sys.family = s.String(0x1A);
        }
        break;
      case kTypeBaseboard:
        if (!inventory.baseboard.present) {
          inventory.baseboard = {true, s.String(0x04), s.String(0x05), s.String(0x06), s.String(0x07),
                                 s.String(0x08)};
        }
        break;
      case kTypeChassis:
        if (!inventory.chassis.present) {
          auto& c = inventory.chassis;
          c.present = true;
          c.manufacturer = s.String(0x04);
          // Bit 7 of the enclosure type byte is the lock flag, so masking with 0x7F leaves the
          // type alone.
          c.type = s.Byte(0x05) & 0x7F;
          c.version = s.String(0x06);
          c.serialNumber = s.String(0x07);
          c.assetTag = s.String(0x08);
        }
        break;
      default:
        break;
    }
    // The end-of-table check runs after the string set is consumed, so nothing that follows the
    // end-of-table structure is read.
    if (type == kTypeEndOfTable) break;
    pos = cursor;
  }
  return inventory;
}

}  // namespace kapsel
