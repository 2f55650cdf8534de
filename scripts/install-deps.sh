#!/usr/bin/env bash
# Installs every Debian package needed to build, run, test and benchmark Treebrace, on a bare
# Debian 12 as well (the base system, git and make). Only missing packages are installed; sudo is
# used when not running as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libqscintilla2-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  rapidjson-dev nlohmann-json3-dev
  # The schema validation benchmark's peer (bench/schema_pair.cpp), header-only, used there only.
  libvalijson-dev
  libre2-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core
  python3
  desktop-file-utils appstream
  # The package test: CPack's DEB generator runs file, dpkg-shlibdeps (dpkg-dev) and objdump.
  file dpkg-dev binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Not root and no sudo: install these as root, then run this again." >&2
    exit 1
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
