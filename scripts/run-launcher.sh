#!/usr/bin/env bash
# Shows the whole suite the way a person starts it: the reference server on a
# free loopback port with the sample repository and the sample update folder,
# a fresh copy of the sample machine pointed at it (driver server and update
# server) with the control registered, and the launcher zembra, which shows
# the start page and two seconds later starts the update client silently
# beside it. With a display the window waits for you. Without one the run is
# unattended on a private virtual display: once the start page shows the
# machine's devices the window is saved as zembra.png into the folder given
# as the first argument (default: a folder that is printed), the update
# client's offers are accepted, and everything stops by itself.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$PWD/build/program
for file in zembra halcor liblunet.so libpavix.so vantro-regsvr vantro-driver-server vantro-sample-installer; do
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
cp -r samples/machines/xp-desktop "$VANTRO_ROOT"
mkdir -p "$VANTRO_ROOT/Documents/vantroclient"
printf '[server]\r\nurl=%s\r\n' "$url" >"$VANTRO_ROOT/Documents/vantroclient/vantroconf.ini"
sed "s|url=\"http://127.0.0.1:8731/update/\"|url=\"$url/update/\"|" samples/updates/mdconf.xml \
  >"$VANTRO_ROOT/Documents/vantroclient/mdconf.xml"
"$program/vantro-regsvr" /s "$program/liblunet.so"
echo "== machine root $VANTRO_ROOT, driver and update server $url"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  shots=${1:-$(mktemp -d /tmp/zembra-shots.XXXXXX)}
  mkdir -p "$shots"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display")" GSETTINGS_BACKEND=memory
  # Once the devices show: the picture, then a few seconds for the update
  # client to finish beside the window, then the end.
  cat >"$work/automation.js" <<'JS'
(function () {
  const post = (m) => window.webkit.messageHandlers.lunetHost.postMessage(String(m));
  window.addEventListener('lunet-host-screenshot', () => setTimeout(() => post('quit:0'), 8000));
  setTimeout(() => post(window.vantroPage && vantroPage.state.ready ? 'screenshot:zembra' : 'quit:1'), 1000);
})();
JS
  export VANTRO_AUTOMATION_SCRIPT=$work/automation.js VANTRO_AUTOMATION_SCREENSHOTS=$shots
  export VANTRO_AUTOMATION_TIMEOUT_MS=60000 VANTRO_AUTOMATION_ANSWERS=ok,yes,ok,no
  echo "== unattended on the virtual display $DISPLAY; pictures in $shots"
fi

# The sample installers the update client runs call vantro-sample-installer from PATH.
PATH=$program:$PATH "$program/zembra" && status=0 || status=$?
echo "== zembra ended with $status"
# The update client runs on its own; it ends by itself (unattended: within a minute).
for _ in $(seq 600); do
  pgrep -f -x "$program/halcor /silent /admin" >/dev/null || break
  sleep 0.1
done
[[ -n ${shots:-} ]] && echo "== pictures in $shots"
exit "$status"
