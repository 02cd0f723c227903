# The pieces the demonstration scripts share (sourced, not run): a work
# folder removed at exit, the reference server on a free loopback port with
# the sample repository, a fresh copy of the sample machine pointed at it,
# the update client's configuration, and a private virtual display.
# The caller sets `program` (the program folder) and runs from the project root.

work=$(mktemp -d)
server_pid=
xvfb_pid=
sample_cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap sample_cleanup EXIT

# Builds the project when one of the named program files is missing.
need_programs() {
  local file
  for file in "$@"; do
    [[ -e $program/$file ]] || { scripts/build.sh >/dev/null; return; }
  done
}

# start_sample_server [server options...]: sets `url` once the server listens.
start_sample_server() {
  "$program/vantro-driver-server" --listen 127.0.0.1:0 --repository samples/repository --database :memory: \
    "$@" 2>"$work/server.log" &
  server_pid=$!
  url=
  for _ in $(seq 100); do
    url=$(grep -o 'listening on http://127\.0\.0\.1:[0-9]*' "$work/server.log" | sed 's/listening on //' || true)
    [[ -n $url ]] && break
    sleep 0.05
  done
  [[ -n $url ]] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
}

# A fresh machine root in VANTRO_ROOT; with "copy", the sample desktop
# pointed at the driver server.
make_sample_machine() {
  export VANTRO_ROOT=$work/machine
  if [[ ${1:-} == copy ]]; then
    cp -r samples/machines/xp-desktop "$VANTRO_ROOT"
    mkdir -p "$VANTRO_ROOT/Documents/vantroclient"
    printf '[server]\r\nurl=%s\r\n' "$url" >"$VANTRO_ROOT/Documents/vantroclient/vantroconf.ini"
  fi
  mkdir -p "$VANTRO_ROOT/Documents/vantroclient"
}

# The update client's "mdconf.xml" from the sample update folder, pointed at the server.
point_update_client() {
  sed "s|url=\"http://127.0.0.1:8731/update/\"|url=\"$url/update/\"|" samples/updates/mdconf.xml \
    >"$VANTRO_ROOT/Documents/vantroclient/mdconf.xml"
}

# Sets DISPLAY to a private Xvfb that ends with the script.
start_private_display() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
}

have_display() { [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; }
