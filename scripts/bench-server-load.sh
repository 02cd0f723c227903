#!/usr/bin/env bash
# The driver server under a crowd of slow clients, on loopback only: 200
# clients trickle requests one byte every 2 s from ten loopback addresses
# while four ordinary clients ask requests 2, 3 and 8 for 30 s; prints the
# ordinary clients' answer times. Ends by itself. Arguments go to the load
# program (for example --duration 60, --trickling 400, or after "--" to the
# server: -- --request-deadline 10).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target vantro-driver-server server_load >/dev/null
# A descriptor per client and two per server connection.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
exec build/bench/server_load --server build/program/vantro-driver-server --repository samples/repository "$@"
