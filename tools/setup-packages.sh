#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# only those that are missing. Used by ./test.sh and ./run.sh; with the
# argument "windows", also what the Windows builds of the driver bridge and
# their run under Wine need (.ci/run); with "package", what checks the Debian
# packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkgconf clang
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev qt6-translations-l10n
  liblua5.1-0-dev lua-bitop-dev libsimpleini-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core xvfb xauth imagemagick xdotool
  # the 32-bit driver bridge, run under qemu-i386 (this kernel does not
  # execute 32-bit programs itself)
  gcc-multilib g++-multilib qemu-user
)
if [ "${1:-}" = windows ]; then
  # 64-bit Wine only: 32-bit Wine would add the i386 architecture.
  packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64)
fi
if [ "${1:-}" = package ]; then
  packages+=(lintian)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages (${missing[*]}) and no sudo to install them: run as root." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
