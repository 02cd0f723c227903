#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the project's
# embedded defaults.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh >/dev/null
build/program/vantro-machine-info
