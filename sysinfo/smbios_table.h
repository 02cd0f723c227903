// Reading an SMBIOS structure table (the DMTF format, as the firmware hands it
// over and as Linux exposes it in /sys/firmware/dmi/tables/DMI): the BIOS
// (type 0), system (type 1), baseboard (type 2) and enclosure (type 3)
// structures. The first structure of each type counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kapsel {

struct BiosInfo {
  bool present = false;
  std::string vendor, version, releaseDate;
};

struct SystemInfo {
  bool present = false;
  std::string manufacturer, product, version, serialNumber, uuid, skuNumber, family;
};

struct BaseboardInfo {
  bool present = false;
  std::string manufacturer, product, version, serialNumber, assetTag;
};

struct ChassisInfo {
  bool present = false;
  std::string manufacturer, version, serialNumber, assetTag;
  int32_t type = 0;  // the enclosure type without its lock bit
};

struct SmbiosInventory {
  BiosInfo bios;
  SystemInfo system;
  BaseboardInfo baseboard;
  ChassisInfo chassis;
};

// Walks the table until its end-of-table structure or the end of the bytes.
// A structure that does not fit (a formatted length below 4 or past the end,
// a string set without its double NUL) ends the walk; what was read before it
// stays. String numbers that name no string read as empty text.
SmbiosInventory ParseSmbiosTable(std::string_view table);

// The system UUID as SMBIOS stores it (first three fields little-endian),
// written "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; empty when all bytes are
// 0x00 (not present) or 0xFF (not set).
std::string FormatSmbiosUuid(const uint8_t (&bytes)[16]);

}  // namespace kapsel
