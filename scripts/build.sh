#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh            -> build/        (the product, tests, benchmarks)
#   scripts/build.sh asan       -> build-asan/   (AddressSanitizer + UndefinedBehaviorSanitizer)
#   scripts/build.sh tsan       -> build-tsan/   (ThreadSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-default}
case "$flavour" in
  default) dir=build; extra=() ;;
  # Sanitizer builds are for the tests only: light optimisation and line
  # tables keep them quick to build while the reports still name the lines.
  asan) dir=build-asan; extra=(-DVANTRO_SANITIZE=address,undefined -DVANTRO_BUILD_BENCH=OFF
                               -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1") ;;
  tsan) dir=build-tsan; extra=(-DVANTRO_SANITIZE=thread -DVANTRO_BUILD_BENCH=OFF
                               -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1") ;;
  *) echo "usage: $0 [default|asan|tsan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
cmake --build "$dir"
