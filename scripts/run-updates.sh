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
source scripts/lib/sample-suite.sh
need_programs halcor libpavix.so vantro-sample-installer vantro-driver-server
start_sample_server --update-folder samples/updates
make_sample_machine
point_update_client
config=$VANTRO_ROOT/Documents/vantroclient/mdconf.xml
echo "== update server $url/update/, machine root $VANTRO_ROOT"

if ! have_display; then
  shots=${1:-$(mktemp -d /tmp/halcor-shots.XXXXXX)}
  mkdir -p "$shots"
  start_private_display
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
