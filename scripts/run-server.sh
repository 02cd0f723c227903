#!/usr/bin/env bash
# Runs the reference driver server in the foreground on the kernel's default
# address (http://127.0.0.1:8731) with the sample repository; builds it first
# when it is missing. Extra arguments go to the server (for example
# --database FILE, --listen HOST:PORT). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/program/vantro-driver-server
if [[ ! -x $program ]]; then
  scripts/build.sh >/dev/null
fi
exec "$program" --listen 127.0.0.1:8731 --repository samples/repository "$@"
