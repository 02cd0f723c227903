#include "sysinfo/dmi_source.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/machine_root.h"

namespace kapsel {

namespace {

// An SMBIOS table is at most 64 KiB in the 2.x entry point and a few MiB in
// practice with the 3.x one; a larger file is not a table.
constexpr std::uintmax_t kMaxTableBytes = 16u << 20;

bool ReadSmallFile(const std::filesystem::path& path, std::string& bytes) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxTableBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  bytes = s.str();
  return true;
}

// One field file: its first line without the line end; empty when unreadable.
std::string ReadField(const std::filesystem::path& folder, const char* name, bool* found = nullptr) {
  std::ifstream in(folder / name);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (found) *found = true;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

std::filesystem::path MachineDmiTablePath() { return platform::MachinePath("firmware/dmi/tables/DMI"); }

SmbiosInventory ReadDmiIdFolder(const std::filesystem::path& folder) {
  SmbiosInventory inv;
  auto& b = inv.bios;
  b.vendor = ReadField(folder, "bios_vendor", &b.present);
  b.version = ReadField(folder, "bios_version", &b.present);
  b.releaseDate = ReadField(folder, "bios_date", &b.present);
  auto& s = inv.system;
  s.manufacturer = ReadField(folder, "sys_vendor", &s.present);
  s.product = ReadField(folder, "product_name", &s.present);
  s.version = ReadField(folder, "product_version", &s.present);
  s.serialNumber = ReadField(folder, "product_serial", &s.present);
  s.uuid = ReadField(folder, "product_uuid", &s.present);
  for (char& c : s.uuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.skuNumber = ReadField(folder, "product_sku", &s.present);
  s.family = ReadField(folder, "product_family", &s.present);
  auto& m = inv.baseboard;
  m.manufacturer = ReadField(folder, "board_vendor", &m.present);
  m.product = ReadField(folder, "board_name", &m.present);
  m.version = ReadField(folder, "board_version", &m.present);
  m.serialNumber = ReadField(folder, "board_serial", &m.present);
  m.assetTag = ReadField(folder, "board_asset_tag", &m.present);
  auto& c = inv.chassis;
  c.manufacturer = ReadField(folder, "chassis_vendor", &c.present);
  c.version = ReadField(folder, "chassis_version", &c.present);
  c.serialNumber = ReadField(folder, "chassis_serial", &c.present);
  c.assetTag = ReadField(folder, "chassis_asset_tag", &c.present);
  std::string type = ReadField(folder, "chassis_type", &c.present);
  c.type = static_cast<int32_t>(std::strtol(type.c_str(), nullptr, 10) & 0x7F);
  return inv;
}

SmbiosInventory ReadInventory() {
  std::string table;
  std::error_code ec;
  auto machineTable = MachineDmiTablePath();
  if (std::filesystem::exists(machineTable, ec)) {
    // A machine that carries its own table is described by it alone, even when
    // the file can't be read: the live machine is another computer.
    if (ReadSmallFile(machineTable, table)) return ParseSmbiosTable(table);
    return {};
  }
  if (ReadSmallFile("/sys/firmware/dmi/tables/DMI", table)) return ParseSmbiosTable(table);
  return ReadDmiIdFolder("/sys/class/dmi/id");
}

}  // namespace kapsel
