// The computer's inventory and identity: BIOS, system, baseboard and
// enclosure texts from the system-information library, the maker matched in
// "computer.xml", the chassis name, the host name and the computer device ID
// (an MD5 over the SMBIOS description that names the computer as a device).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmor {

inline constexpr size_t kSmbiosTextBytes = 100;
inline constexpr size_t kSmbiosDateBytes = 40;
inline constexpr size_t kMakerKeyBytes = 260;
inline constexpr char16_t kCompatibleMakerName[] = u"兼容";
inline constexpr char16_t kMakerTableFileName[] = u"computer.xml";

// The display name of an SMBIOS chassis type; types outside 1..24 read as 3.
std::u16string ChassisName(int32_t chassisType);

class CComputerInfo {
 public:
  CComputerInfo() = default;
  virtual ~CComputerInfo() = default;
  CComputerInfo(const CComputerInfo&) = default;
  CComputerInfo& operator=(const CComputerInfo&) = default;

  // Fills every field but DbId from the system-information library and the
  // maker table at `makerTable`. Returns the AND of the library's results.
  int CollectComputerInfo(const std::filesystem::path& makerTable);

  // Looks the system manufacturer up in the maker table: the first pattern,
  // in document order, that occurs in it wins. False when none does or the
  // table can't be read (the fields are then left as they were).
  bool MatchComputerMaker(const std::filesystem::path& makerTable);

  // The "COMPUTER_..." text the computer device ID is the digest of (ANSI).
  std::string ComputerIdText() const;

  // The description document "<ORLN>" with its five elements, as XML text.
  std::u16string DescriptionXml() const;

  char BiosVendor[kSmbiosTextBytes] = {};
  char BiosVersion[kSmbiosTextBytes] = {};
  char BiosReleaseDate[kSmbiosDateBytes] = {};
  char SystemManufacture[kSmbiosTextBytes] = {};
  char SystemProduct[kSmbiosTextBytes] = {};
  char SystemVersion[kSmbiosTextBytes] = {};
  char SystemSerialNumber[kSmbiosTextBytes] = {};
  char SystemUuid[kSmbiosTextBytes] = {};
  char SystemSkuNumber[kSmbiosTextBytes] = {};
  char SystemFamily[kSmbiosTextBytes] = {};
  char BoardManufacture[kSmbiosTextBytes] = {};
  char BoardProduct[kSmbiosTextBytes] = {};
  char BoardVersion[kSmbiosTextBytes] = {};
  char BoardSerialNumber[kSmbiosTextBytes] = {};
  char BoardAssetTag[kSmbiosTextBytes] = {};
  char ChassisManufacture[kSmbiosTextBytes] = {};
  char ChassisVersion[kSmbiosTextBytes] = {};
  char ChassisSerialNumber[kSmbiosTextBytes] = {};
  char ChassisAssetTag[kSmbiosTextBytes] = {};
  int32_t ChassisType = 0;
  std::u16string HostName;
  std::u16string m_szOSVersion;
  std::u16string MakerName;
  std::u16string CorpUrl;
  std::u16string ProductUrl;
  std::string MakerKey;  // ANSI
  std::u16string ComputerDeviceId;
  std::u16string ChassisNameText;
  // Set by a device-list upload answer on the notification thread: for the
  // proxy's inventory, read and written under the device store's server-data
  // lock, as the devices' database ids are.
  int32_t DbId = 0;
};

}  // namespace velmor
