#!/usr/bin/env bash
# Shows the suite's pages on a copy of the sample machine: starts the
# reference driver server on a free loopback port with the sample repository,
# copies the sample machine to a fresh machine root pointed at that server,
# registers the control there and runs lunet-host (needs a display). The
# server stops and the copy is removed when the window closes. Extra
# arguments go to lunet-host (a page).
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/program
for file in lunet-host liblunet.so vantro-regsvr vantro-driver-server; do
  [[ -e $program/$file ]] || { scripts/build.sh >/dev/null; break; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$program/vantro-driver-server" --listen 127.0.0.1:0 --repository samples/repository --database :memory: \
  2>"$work/server.log" &
server_pid=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'listening on http://127\.0\.0\.1:[0-9]*' "$work/server.log" | sed 's/listening on //' || true)
  [[ -n $url ]] && break
  sleep 0.05
done
[[ -n $url ]] || { echo "the driver server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

export VANTRO_ROOT=$work/machine
cp -r samples/machines/xp-desktop "$VANTRO_ROOT"
mkdir -p "$VANTRO_ROOT/Documents/vantroclient"
printf '[server]\r\nurl=%s\r\n' "$url" >"$VANTRO_ROOT/Documents/vantroclient/vantroconf.ini"
"$program/vantro-regsvr" /s "$program/liblunet.so"
echo "machine root $VANTRO_ROOT, driver server $url"
"$program/lunet-host" "$@"
