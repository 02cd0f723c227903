// Where the SMBIOS data comes from: the machine root's
// firmware/dmi/tables/DMI when the machine has one, else the live machine's
// /sys/firmware/dmi/tables/DMI, else the per-field files of /sys/class/dmi/id/
// (readable without privileges, though the serial numbers often are not).
#pragma once

#include <filesystem>

#include "sysinfo/smbios_table.h"

namespace kapsel {

// The machine root's table file.
std::filesystem::path MachineDmiTablePath();

// Reads the inventory from the first source that answers.
SmbiosInventory ReadInventory();

// The per-field fallback over a folder laid out like /sys/class/dmi/id/.
SmbiosInventory ReadDmiIdFolder(const std::filesystem::path& folder);

}  // namespace kapsel
