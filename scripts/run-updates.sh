#!/usr/bin/env bash
# Runs the update client halcor once against the sample update folder: starts
# the reference server on a free loopback port with samples/updates as its
# update channel, gives a fresh machine root the sample mdconf.xml pointed at
# that server, and runs "halcor /admin". With a display the dialogs wait for
# you; without one the run is unattended on a private virtual display (the
# offers accepted, no restart) and its windows are saved as pictures into
# the folder given as the first argument (default: a folder that is printed).
# Prints mdconf.xml afterwards: the installed versions are recorded there.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$PWD/build/program
for file in halcor libpavix.so vantro-sample-installer vantro-driver-server; do
  [[ -e $program/$file ]] || { scripts/build.sh >/dev/null; break; }
done

work=$(mktemp -d)
server_pid=
xvfb_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$program/vantro-driver-server" --listen 127.0.0.1:0 --repository samples/repository --database :memory: \
  --update-folder samples/updates 2>"$work/server.log" &
server_pid=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'listening on http://127\.0\.0\.1:[0-9]*' "$work/server.log" | sed 's/listening on //' || true)
  [[ -n $url ]] && break
  sleep 0.05
done
[[ -n $url ]] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

export VANTRO_ROOT=$work/machine
config=$VANTRO_ROOT/Documents/vantroclient/mdconf.xml
mkdir -p "$(dirname "$config")"
sed "s|url=\"http://127.0.0.1:8731/update/\"|url=\"$url/update/\"|" samples/updates/mdconf.xml >"$config"
echo "== update server $url/update/, machine root $VANTRO_ROOT"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  shots=${1:-$(mktemp -d /tmp/halcor-shots.XXXXXX)}
  mkdir -p "$shots"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display")"
  # The message is closed, both offers accepted, the restart declined.
  export VANTRO_AUTOMATION_SCREENSHOTS=$shots VANTRO_AUTOMATION_TEXTS=$shots/texts.txt
  export VANTRO_AUTOMATION_ANSWERS=ok,yes,ok,no
  echo "== unattended on the virtual display $DISPLAY; pictures in $shots"
fi

# The sample installers call vantro-sample-installer from PATH.
PATH=$program:$PATH "$program/halcor" /admin && status=0 || status=$?
echo "== halcor ended with $status"
echo "== $config"
cat "$config"
echo
exit "$status"
