// The exports: each call reads the machine's SMBIOS data afresh and copies
// one structure's texts into the caller's buffers.
#include "sysinfo/kapsel.h"

#include <cstring>
#include <string>

#include "sysinfo/dmi_source.h"

namespace {

// Copies text cut to size - 1 bytes, always terminated; a null buffer is skipped.
void CopyText(char* buffer, size_t size, const std::string& text) {
  if (!buffer || size == 0) return;
  // With size 4 and text "ABCDE", n is 3 and the buffer holds "ABC" plus its terminator; size 1
  // yields an empty string.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

int32_t GetChassisInfo(char* manufacture, char* version, char* serialNumber, char* assetTag, int32_t* chassisType) {
  // Each export reads the inventory again, so a caller asking for all four structures reads the
  // SMBIOS source four times.
  auto chassis = kapsel::ReadInventory().chassis;
  CopyText(manufacture, kKapselTextBytes, chassis.manufacturer);
  CopyText(version, kKapselTextBytes, chassis.version);
  CopyText(serialNumber, kKapselTextBytes, chassis.serialNumber);
  CopyText(assetTag, kKapselTextBytes, chassis.assetTag);
  // The chassis type is written only through a non-null pointer; the texts are copied whether or
  // not the structure was found.
  if (chassisType) *chassisType = chassis.type;
  // Returns 1 when the inventory marks the structure present, else 0.
  return chassis.present ? 1 : 0;
}

int32_t GetSMBIOSInfo(char* vendor, char* version, char* releaseDate) {
  auto bios = kapsel::ReadInventory().bios;
  CopyText(vendor, kKapselTextBytes, bios.vendor);
  CopyText(version, kKapselTextBytes, bios.version);
  // The release date has its own limit, kKapselDateBytes, rather than kKapselTextBytes.
  CopyText(releaseDate, kKapselDateBytes, bios.releaseDate);
  return bios.present ? 1 : 0;
}

int32_t GetVendorInfo(char* manufacture, char* product, char* version, char* serialNumber, char* uuid,
                      char* skuNumber, char* family) {
  auto system = kapsel::ReadInventory().system;
  CopyText(manufacture, kKapselTextBytes, system.manufacturer);
  CopyText(product, kKapselTextBytes, system.product);
  CopyText(version, kKapselTextBytes, system.version);
  CopyText(serialNumber, kKapselTextBytes, system.serialNumber);
  // From the /sys/class/dmi/id source, the UUID arrives already upper-cased.
  CopyText(uuid, kKapselTextBytes, system.uuid);
  CopyText(skuNumber, kKapselTextBytes, system.skuNumber);
  CopyText(family, kKapselTextBytes, system.family);
  return system.present ? 1 : 0;
}

int32_t GetMainBoardInfo(char* manufacture, char* product, char* version, char* serialNumber, char* assetTag) {
  auto board = kapsel::ReadInventory().baseboard;
  CopyText(manufacture, kKapselTextBytes, board.manufacturer);
  CopyText(product, kKapselTextBytes, board.product);
  CopyText(version, kKapselTextBytes, board.version);
  CopyText(serialNumber, kKapselTextBytes, board.serialNumber);
  CopyText(assetTag, kKapselTextBytes, board.assetTag);
  return board.present ? 1 : 0;
}
