#!/usr/bin/env bash
# Compares the HTTP agent's upload and download with the curl command-line tool
# doing the same transfers against the same loopback server (127.0.0.1 only):
# throughput (best wall time) and CPU time (least user + system time of both
# ends, steadier on a busy machine), each with the ratio curl / agent, and
# prints the agent's upload peak memory for two file sizes.
#
# Builds bench/http_transfer_bench (Release, in build-bench/) and runs it once;
# the run writes its files to a temporary folder under /tmp and removes them.
#
# Environment:
#   BUILD_DIR    build folder (default build-bench)
#   SIZE_MIB     size of the transferred file in MiB (default 1024)
#   MEMORY_MIB   file sizes for the memory figure (default 64,1024)
#   RUNS         runs per transfer and tool; the best is reported (default 3)
#   HTTP_BENCH   an already built http_transfer_bench to use instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
SIZE_MIB=${SIZE_MIB:-1024}
MEMORY_MIB=${MEMORY_MIB:-64,1024}
RUNS=${RUNS:-3}

command -v curl >/dev/null || { echo "the curl command-line tool is missing (package curl)" >&2; exit 1; }

if [[ -n ${HTTP_BENCH:-} ]]; then
  bench=$HTTP_BENCH
else
  echo "== building http_transfer_bench (Release) in $BUILD_DIR"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target http_transfer_bench
  bench=$BUILD_DIR/bench/http_transfer_bench
fi
[[ -x $bench ]] || { echo "no http_transfer_bench at $bench" >&2; exit 1; }

echo "== curl: $(curl --version | head -1)"
"$bench" --mib "$SIZE_MIB" --memory-mib "$MEMORY_MIB" --runs "$RUNS"
