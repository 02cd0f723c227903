#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the reference driver
# server on loopback with the sample repository, and runs the driver kernel
# (velmor) on a fresh copy of the sample machine: upload the device list
# (request 2), fetch the server's answer (request 3), then print which devices
# have newer drivers. The server is stopped at the end.
#
# With VANTRO_ROOT set, that machine is used instead of a copy, and the server
# listens on the kernel's default address (127.0.0.1:8731).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh >/dev/null

program=build/program
work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

listen=127.0.0.1:8731
if [[ -z "${VANTRO_ROOT:-}" ]]; then
  VANTRO_ROOT=$work/machine
  mkdir -p "$VANTRO_ROOT"
  cp -r samples/machines/xp-desktop/. "$VANTRO_ROOT"/
  listen=127.0.0.1:0  # any free port; the fresh machine is told which
fi
export VANTRO_ROOT

"$program/vantro-driver-server" --listen "$listen" --repository samples/repository --database :memory: \
  2>"$work/server.log" &
server_pid=$!

# The server names its address once it listens.
url=
for _ in $(seq 1 100); do
  url=$(grep -o 'listening on http://[0-9.:]*' "$work/server.log" | head -n 1 | cut -d' ' -f3 || true)
  [[ -n $url ]] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ -z $url ]]; then
  echo "run-main: the reference driver server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
if [[ $listen == 127.0.0.1:0 ]]; then
  mkdir -p "$VANTRO_ROOT/Documents/vantroclient"
  printf '[server]\r\nurl=%s\r\n' "$url" >"$VANTRO_ROOT/Documents/vantroclient/vantroconf.ini"
fi

echo "== driver server at $url (repository samples/repository)"
echo "== machine $VANTRO_ROOT"
echo "== computer: $("$program/velmor" pcid)"
echo "== request 2: upload the device list"
"$program/velmor" request 2 --async --timeout 60
echo "== request 3: fetch the server's device list answer"
"$program/velmor" request 3 --async --timeout 60
echo "== devices with newer drivers"
"$program/velmor" newer
echo "== server log"
cat "$work/server.log"
