// The compatible-driver list the setup services build for one device from one
// INF (a driver information list with the single-INF flag): one node per model
// line whose IDs match the device's, with its manufacturer, provider,
// description, install section and rank.
// State: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inf_file.h"
#include "platform/version.h"

namespace platform {

// Rank ranges: which of the device's lists matched which ID of the model
// line. Within a range the position of the device's matching ID is added, so
// the device's first hardware ID matching the model's hardware ID ranks 0.
inline constexpr uint32_t kRankHardwareIdToHardwareId = 0x0000;
inline constexpr uint32_t kRankHardwareIdToCompatibleId = 0x1000;
inline constexpr uint32_t kRankCompatibleIdToHardwareId = 0x2000;
inline constexpr uint32_t kRankCompatibleIdToCompatibleId = 0x3000;
inline constexpr uint32_t kRankPositionMask = 0x0FFF;

struct DriverNode {
  std::u16string manufacturer;    // the [Manufacturer] entry's name
  std::u16string provider;        // [Version] Provider; empty when the INF names none
  std::u16string description;     // the model line's key
  std::u16string installSection;  // the model line's install section, as written
  std::u16string hardwareId;      // the model line's hardware ID
  std::vector<std::u16string> compatibleIds;  // the model line's other IDs
  std::u16string matchingDeviceId;            // the device's ID that gave the rank, lower-case
  uint32_t rank = 0;
  std::u16string modelsSection;  // the models section the line was read from
};

// The models section a [Manufacturer] line names for the running system: the
// section with the best of its decorations (NT or NTx86, with the highest
// version not above the system's), or the plain section when none applies.
// Systems before 5.1 don't know decorations and always read the plain one.
std::u16string ModelsSectionFor(const InfLine& manufacturerLine, const OsVersion& os);

// The install section the services really read for a model's install
// section: "<name>.NTx86", else "<name>.NT", else the name itself; nothing
// when none of them exists.
std::optional<std::u16string> DecoratedInstallSection(const InfFile& inf, std::u16string_view section);

// The nodes of every model line that matches one of the device's IDs (compared
// without regard to case), best rank first; lines of equal rank stay in INF
// order. A model line matching several of the device's IDs gives one node with
// its best rank.
std::vector<DriverNode> BuildCompatibleDriverList(const InfFile& inf, const std::vector<std::u16string>& hardwareIds,
                                                  const std::vector<std::u16string>& compatibleIds,
                                                  const OsVersion& os);

// The running system's version, Windows XP (5.1 build 2600) when the query fails.
OsVersion RunningSystemVersion();

}  // namespace platform
