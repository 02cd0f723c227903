// Writes a stress machine root: vantro-stress-machine FOLDER [DEVICES]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "samples/tools/stress_machine.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr,
                 "usage: vantro-stress-machine FOLDER [DEVICES]\n"
                 "Writes a machine root with DEVICES devices (default 4096) into FOLDER;\n"
                 "point VANTRO_ROOT at it.\n");
    return 2;
  }
  // Without a count argument, 4096 devices are written.
  unsigned long count = 4096;
  if (argc == 3) {
    char* end = nullptr;
    count = std::strtoul(argv[2], &end, 10);
    // strtoul accepts a sign and leading spaces, so -1 becomes a huge value that the limit
    // refuses. An empty argument or trailing text is refused too, and the limit keeps the cast to
    // uint32_t exact.
    if (!*argv[2] || *end || count > 1000000) {
      std::fprintf(stderr, "vantro-stress-machine: DEVICES must be a number up to 1000000\n");
      return 2;
    }
  }
  if (!samples::WriteStressMachine(argv[1], static_cast<uint32_t>(count))) {
    std::fprintf(stderr, "vantro-stress-machine: can't write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %lu devices\n", argv[1], count);
  return 0;
}
