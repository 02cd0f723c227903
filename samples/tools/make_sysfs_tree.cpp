// Writes a generated system root for the live device source:
// vantro-sysfs-tree FOLDER [DEVICES]
#include <cstdio>
#include <cstdlib>

#include "samples/tools/sysfs_tree.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr,
                 "usage: vantro-sysfs-tree FOLDER [DEVICES]\n"
                 "Writes a system root with DEVICES PCI and USB device nodes (default 4096) into FOLDER;\n"
                 "point VANTRO_LIVE_ROOT at it (and VANTRO_DEVICE_SOURCE=live, or a machine root without\n"
                 "devices/devices.xml).\n");
    return 2;
  }
  unsigned long count = 4096;
  if (argc == 3) {
    char* end = nullptr;
    count = std::strtoul(argv[2], &end, 10);
    // Bus, device and function numbers give room for 65536 PCI functions.
    if (!*argv[2] || *end || count < 1 || count > 60000) {
      std::fprintf(stderr, "vantro-sysfs-tree: DEVICES must be a number from 1 to 60000\n");
      return 2;
    }
  }
  if (!samples::WriteGeneratedSysfsTree(argv[1], static_cast<uint32_t>(count))) {
    std::fprintf(stderr, "vantro-sysfs-tree: can't write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %lu devices\n", argv[1], count);
  return 0;
}
