#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Further package names given as arguments are installed the same way.
set -euo pipefail

VM_PACKAGES=(cmake g++ make libopenvdb-dev libtbb-dev libboost-dev libboost-iostreams-dev libgtest-dev libgmock-dev
             libbenchmark-dev libcgal-dev libgmp-dev libmpfr-dev "$@")

missing=()
for p in "${VM_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
