#!/usr/bin/env bash
# The suite's start page on the stress machine (4096 devices by default):
# the time from the page's InitVelmor to the device list drawn, and one
# GetDeviceDetail call from page script against the same call from C++.
# Runs under a private Xvfb of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
devices=${1:-4096}
runs=${RUNS:-15}

cmake --build build --target lunet lunet-host lunet_web vantro-regsvr vantro-stress-machine control_bench \
  tessal_win2000 tessal_winxp tessal_vista velmor_data >/dev/null
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export VANTRO_ROOT=$work/machine
build/program/vantro-stress-machine "$VANTRO_ROOT" "$devices" >/dev/null
build/program/vantro-regsvr /s build/program/liblunet.so

echo "== C++ ($devices devices)"
build/bench/control_bench "$runs"

mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
read -r -t 20 number <"$work/display"
export DISPLAY=:$number NO_AT_BRIDGE=1

cat >"$work/bench.js" <<JS
(function () {
  const post = (m) => window.webkit.messageHandlers.lunetHost.postMessage(String(m));
  const report = () => {
    const t = vantroPage.state.timings;
    post('page InitVelmor to device list drawn ' + t.drawn.toFixed(1) + ' ms (built ' + t.rendered.toFixed(1) + ' ms)');
    const drv = document.getElementById('drv');
    const times = [];
    let length = 0;
    for (let i = 0; i < $runs; ++i) {
      const before = performance.now();
      length = drv.GetDeviceDetail().length;
      times.push(performance.now() - before);
    }
    times.sort((a, b) => a - b);
    post('script GetDeviceDetail median ' + times[times.length >> 1].toFixed(2) + ' ms, fastest ' + times[0].toFixed(2) + ' ms (' + length + ' characters, $runs runs)');
    post('quit:0');
  };
  if (vantroPage.state.timings && vantroPage.state.timings.drawn) report();
  else window.addEventListener('vantro-drawn', report, { once: true });
})();
JS
echo "== page ($devices devices)"
VANTRO_AUTOMATION_MESSAGES=$work/figures.txt VANTRO_AUTOMATION_SCRIPT=$work/bench.js VANTRO_AUTOMATION_TIMEOUT_MS=120000 \
  build/program/lunet-host >/dev/null 2>"$work/host.err" || { tail -20 "$work/host.err" >&2; exit 1; }
cat "$work/figures.txt"
