#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, then
# the suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# threaded tests under ThreadSanitizer. Ends with CTest's summary of the plain run.
#   VANTRO_QUICK=1 scripts/test.sh   -> the plain build only
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

status=0
if [[ "${VANTRO_QUICK:-0}" != 1 ]]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  scripts/build.sh asan
  ctest --test-dir build-asan --output-on-failure -j2 || status=1
  echo "== ThreadSanitizer (threaded tests)"
  scripts/build.sh tsan
  # TSan needs an address layout without the newer kernels' high-entropy ASLR.
  setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j2 -L threads || status=1
fi

echo "== Tests"
scripts/build.sh
ctest --test-dir build --output-on-failure -j2 || status=1
exit $status
