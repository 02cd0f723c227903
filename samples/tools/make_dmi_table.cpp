// Writes the sample desktop's SMBIOS structure table (the format of
// /sys/firmware/dmi/tables/DMI): a 2004 mini-tower with an 845G board,
// SMBIOS 2.3 as its BIOS wrote it.
//   vantro-make-dmi-table OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "samples/tools/smbios_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vantro-make-dmi-table OUTPUT\n";
    return 2;
  }
  using samples::PutDword;
  using samples::PutWord;
  samples::SmbiosBuilder table;

  // Type 0, BIOS: vendor 1, version 2, start segment, release date 3, ROM size,
  // characteristics, extension bytes, BIOS and firmware release numbers.
  std::vector<uint8_t> bios = {1, 2};
  PutWord(bios, 0xE000);
  bios.push_back(3);
  bios.push_back(0x07);  // 512 KiB
  PutDword(bios, 0x7FCB9E90);
  PutDword(bios, 0);
  bios.insert(bios.end(), {0x33, 0x05, 0xFF, 0xFF});
  table.Add(0, 0x0000, bios, {"Phoenix Technologies, LTD", "6.00 PG", "08/16/2004"});

  // Type 1, system: manufacturer 1, product 2, version 3, serial 4, UUID,
  // wake-up type (power switch). The 2.3 layout ends before SKU and family.
  std::vector<uint8_t> system = {1, 2, 3, 4};
  const uint8_t uuid[16] = {0x80, 0x2A, 0x6C, 0x1F, 0xE1, 0x3B, 0xD8, 0x11,
                            0x9A, 0x41, 0x00, 0x11, 0x2F, 0x5C, 0x7E, 0x30};
  system.insert(system.end(), uuid, uuid + 16);
  system.push_back(0x06);
  table.Add(1, 0x0001, system, {"LENOVO", "KaiTian M4600", "Lenovo KaiTian M4600", "CN04512735"});

  // Type 2, baseboard: manufacturer, product, version, serial, asset tag.
  table.Add(2, 0x0002, {1, 2, 3, 4, 5}, {"LENOVO", "845G-LM", "REV:1.02", "B4JN41H00217", "None"});

  // Type 3, enclosure: manufacturer 1, type 6 (mini tower), version 2, serial 3,
  // asset tag 4, boot-up/power/thermal states safe, security none.
  table.Add(3, 0x0003, {1, 0x06, 2, 3, 4, 0x03, 0x03, 0x03, 0x03, 0, 0, 0, 0},
            {"LENOVO", "1.0", "CN04512735", "QT2044M4600"});

  // Type 4, processor: socket 1, central processor, Pentium 4 family, maker 2,
  // ID, version 3, voltage, clocks, status, upgrade (socket 478).
  std::vector<uint8_t> cpu = {1, 0x03, 0xB2, 2};
  PutDword(cpu, 0x00000F29);
  PutDword(cpu, 0xBFEBFBFF);
  cpu.push_back(3);
  cpu.push_back(0x8F);
  PutWord(cpu, 133);
  PutWord(cpu, 3600);
  PutWord(cpu, 2800);
  cpu.push_back(0x41);
  cpu.push_back(0x0F);
  PutWord(cpu, 0x0004);
  PutWord(cpu, 0x0005);
  PutWord(cpu, 0xFFFF);
  table.Add(4, 0x0004, cpu, {"Socket 478", "Intel", "Intel(R) Pentium(R) 4 CPU 2.80GHz"});

  // Type 32, system boot information: no errors.
  table.Add(32, 0x0020, {0, 0, 0, 0, 0, 0, 0});
  table.End(0x007F);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(table.bytes().data(), static_cast<std::streamsize>(table.bytes().size()));
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
