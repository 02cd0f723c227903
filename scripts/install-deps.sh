#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need, when
# any is missing. Safe to run again: it does nothing when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev
  libgtest-dev libbenchmark-dev
  libpugixml-dev libcurl4-openssl-dev libcpp-httplib-dev libmicrohttpd-dev libsqlite3-dev curl
  zlib1g-dev libdeflate-dev gcab cabextract time
  # GTK 3 for the dialogs; a virtual X server for the tests that open windows
  libgtk-3-dev xvfb xauth
  # WebKitGTK 4.1 for the suite's pages, the scriptable control's web-process extension and
  # the pages the update client's dialogs show
  libwebkit2gtk-4.1-dev
  # a font with Chinese glyphs: device, class and location names are Chinese on the sample machine
  fonts-wqy-microhei
  # the live device source: names from the hardware ID databases (hwdata brings pci.ids and
  # usb.ids, in /usr/share/misc), and lspci to compare the PCI devices with
  hwdata pciutils
  # the launcher's tests move the mouse and press keys on their private X server
  libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
