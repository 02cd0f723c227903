#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh              -> every target, 60 seconds each
#   scripts/fuzz.sh reg_file 300 -> one target, 300 seconds
# Findings land in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVANTRO_BUILD_FUZZ=ON \
  -DVANTRO_BUILD_TESTS=OFF -DVANTRO_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz

seconds=${2:-60}
if [[ -n "${1:-}" ]]; then targets=("build-fuzz/fuzz/${1%_fuzz}_fuzz"); else targets=(build-fuzz/fuzz/*_fuzz); fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus=build-fuzz/corpus/$name findings=build-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  echo "== $name ($seconds s)"
  VANTRO_ROOT=$(mktemp -d) "$target" -max_total_time="$seconds" -artifact_prefix="$findings/" "$corpus"
done
