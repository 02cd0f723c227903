#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the project's
# embedded defaults: the sample machine (a fresh copy, so the sample stays clean).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh >/dev/null

if [[ -z "${VANTRO_ROOT:-}" ]]; then
  VANTRO_ROOT=$(mktemp -d)
  trap 'rm -rf "$VANTRO_ROOT"' EXIT
  cp -r samples/machines/xp-desktop/. "$VANTRO_ROOT"/
  export VANTRO_ROOT
fi
build/program/vantro-machine-info
