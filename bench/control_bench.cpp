// The kernel's device detail report called from C++ on the machine root in
// $VANTRO_ROOT: the figure script calls of the same report are compared with
// (scripts/bench-pages.sh). Prints the median and the fastest of N calls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/drv_proxy.h"

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  if (runs < 1) runs = 1;
  CDrvProxy proxy;
  auto start = std::chrono::steady_clock::now();
  if (!proxy.InitProxy()) {
    std::fprintf(stderr, "control_bench: the kernel can't start on this machine root\n");
    return 1;
  }
  double init = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> times;
  size_t length = 0;
  for (int i = 0; i < runs; ++i) {
    std::u16string document;
    auto before = std::chrono::steady_clock::now();
    proxy.GetDeviceDetail(document);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    length = document.size();
  }
  std::sort(times.begin(), times.end());
  std::printf("c++ InitProxy %.1f ms\n", init);
  std::printf("c++ GetDeviceDetail median %.2f ms, fastest %.2f ms (%zu characters, %d runs)\n", times[times.size() / 2],
              times.front(), length, runs);
  proxy.UnintProxy();
  return 0;
}
