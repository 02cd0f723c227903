#!/usr/bin/env bash
# Shows the suite's pages on a copy of the sample machine: starts the
# reference driver server on a free loopback port with the sample repository,
# copies the sample machine to a fresh machine root pointed at that server,
# registers the control there and runs lunet-host (needs a display). The
# server stops and the copy is removed when the window closes. Extra
# arguments go to lunet-host (a page).
set -euo pipefail
cd "$(dirname "$0")/.."

program=$PWD/build/program
source scripts/lib/sample-suite.sh
need_programs lunet-host liblunet.so vantro-regsvr vantro-driver-server
start_sample_server
make_sample_machine copy
"$program/vantro-regsvr" /s "$program/liblunet.so"
echo "machine root $VANTRO_ROOT, driver server $url"
"$program/lunet-host" "$@"
