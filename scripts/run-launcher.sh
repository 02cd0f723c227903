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
source scripts/lib/sample-suite.sh
need_programs zembra halcor liblunet.so libpavix.so vantro-regsvr vantro-driver-server vantro-sample-installer
start_sample_server --update-folder samples/updates
make_sample_machine copy
point_update_client
"$program/vantro-regsvr" /s "$program/liblunet.so"
echo "== machine root $VANTRO_ROOT, driver and update server $url"

if ! have_display; then
  shots=${1:-$(mktemp -d /tmp/zembra-shots.XXXXXX)}
  mkdir -p "$shots"
  start_private_display
  export GSETTINGS_BACKEND=memory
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
