#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the reference driver
# server on loopback with the sample repository, and runs the driver kernel
# (velmor) on a fresh copy of the sample machine: upload the device list
# (request 2), fetch the server's answer (request 3), print which devices
# have newer drivers, download them (request 5), install them with the
# installer program (request 7; unattended, on a private virtual display when
# there is none), show the new versions in a fresh snapshot, then back up and
# upload the drivers the server asks for (request 4) and show that it no
# longer asks for them. The server is stopped at the end.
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

program_abs=$(cd "$program" && pwd)
velmor() { "$program/velmor" "$@"; }

# One line per transfer: the records of a request, without its progress lines.
transfers() {
  local code=0 line
  while IFS= read -r line; do
    read -r what _ kind result _ <<<"$line"
    case $what in
      result)
        if [[ $kind == 2 ]]; then
          echo "    request finished with code $result"
        elif [[ $result == 0 ]]; then
          echo "    done    ${line##*/}"
        else
          echo "    failed  (code $result) ${line##*/}"
        fi ;;
      exit) code=${line#exit } ;;
    esac
  done
  return "$code"
}

echo "== driver server at $url (repository samples/repository)"
echo "== machine $VANTRO_ROOT"
echo "== computer: $(velmor pcid)"
echo "== 1. upload the device list (request 2)"
velmor request 2 --async --timeout 60
echo "== 2. fetch the server's device list answer (request 3)"
velmor request 3 --async --timeout 60
echo "== 3. devices with newer drivers"
velmor newer

mapfile -t downloads < <(velmor newer --ids)
keys=()
items=()
for d in "${downloads[@]}"; do
  keys+=("${d%% *}")
  items+=(--item "$d")
done
if ((${#downloads[@]})); then
  echo "== 4. download them (request 5): ${#downloads[@]} archive(s)"
  velmor request 5 --async --timeout 300 "${items[@]}" | transfers

  echo "== 5. install them with the installer program (request 7)"
  # The installer's windows need a display: a private virtual one when there is none.
  if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 1 100); do [[ -s $work/display ]] && break; sleep 0.1; done
    export DISPLAY=":$(head -n 1 "$work/display")"
    trap 'kill "$xvfb_pid" 2>/dev/null || true; cleanup' EXIT
    echo "    (on the virtual display $DISPLAY)"
  fi
  # Unattended: the installer's closing question is answered "no" (no restart);
  # its windows are saved as pictures.
  shots=$work/installer
  mkdir -p "$shots"
  export VANTRO_AUTOMATION_SCREENSHOTS=$shots VANTRO_AUTOMATION_TEXTS=$shots/texts.txt VANTRO_AUTOMATION_ANSWERS=no,no
  install_items=()
  for k in "${keys[@]}"; do install_items+=(--item "$k"); done
  velmor request 7 --async "${install_items[@]}" | sed 's/^/    /'
  unset VANTRO_AUTOMATION_SCREENSHOTS VANTRO_AUTOMATION_TEXTS VANTRO_AUTOMATION_ANSWERS
  # The kernel does not wait for the installer; the job does, until its last message.
  for _ in $(seq 1 600); do
    grep -q '^== message' "$shots/texts.txt" 2>/dev/null && break
    sleep 0.5
  done
  for _ in $(seq 1 100); do
    pgrep -f "$program_abs/fenwy" >/dev/null || break
    sleep 0.2
  done
  if grep -q '^== message' "$shots/texts.txt" 2>/dev/null; then
    echo "    the installer says: $(awk '/^== message/ {getline; getline; print}' "$shots/texts.txt" | tail -n 1)"
  else
    echo "    the installer did not finish; its windows: $shots" >&2
    exit 1
  fi

  echo "== 6. a fresh snapshot: the drivers of those devices now"
  velmor drivers "${keys[@]}" | sed 's/^/    /'
  velmor request 3 --async --timeout 60 >/dev/null
  velmor newer | sed 's/^/    /'
fi

echo "== 7. back up and upload the drivers the server asks for (request 4)"
velmor upload-list >"$work/upload.xml"
mapfile -t asked < <(grep -o '<DeviceId>[0-9A-F]*</DeviceId>' "$work/upload.xml" | sed 's/<[^>]*>//g')
if ((${#asked[@]})); then
  velmor drivers "${asked[@]}" | sed 's/^/    asked for: /'
  velmor request 4 --async --timeout 300 --param-file "$work/upload.xml" | transfers
  echo "== 8. ask the server again (request 3): what it asks for now"
  velmor request 3 --async --timeout 60 >/dev/null
  velmor upload-list >"$work/upload-after.xml"
  if grep -q '<DeviceId>' "$work/upload-after.xml"; then
    echo "    the server still asks for:"
    grep -o '<DeviceId>[0-9A-F]*</DeviceId>' "$work/upload-after.xml" | sed 's/<[^>]*>//g; s/^/      /'
  else
    echo "    the server asks for no more drivers: it holds what was uploaded"
  fi
else
  echo "    the server asks for no driver"
fi
echo "== server log"
cat "$work/server.log"
