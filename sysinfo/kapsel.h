// The system-information library's exports: the computer's BIOS, system,
// baseboard and enclosure descriptions from its SMBIOS data. Every text
// argument is a caller buffer that receives a NUL-terminated text, cut to fit
// (empty when unknown): 100 bytes each, the BIOS release date 40 bytes. Each
// function returns 1 when the machine describes that part, else 0.
#pragma once

#include <cstddef>
#include <cstdint>

#define KAPSEL_EXPORT extern "C" __attribute__((visibility("default")))

inline constexpr size_t kKapselTextBytes = 100;
inline constexpr size_t kKapselDateBytes = 40;

KAPSEL_EXPORT int32_t GetChassisInfo(char* manufacture, char* version, char* serialNumber, char* assetTag,
                                     int32_t* chassisType);
KAPSEL_EXPORT int32_t GetSMBIOSInfo(char* vendor, char* version, char* releaseDate);
KAPSEL_EXPORT int32_t GetVendorInfo(char* manufacture, char* product, char* version, char* serialNumber, char* uuid,
                                    char* skuNumber, char* family);
KAPSEL_EXPORT int32_t GetMainBoardInfo(char* manufacture, char* product, char* version, char* serialNumber,
                                       char* assetTag);
