#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and only
# those that are missing. Runs as root, or through sudo when not root.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev
  libcurl4-openssl-dev libpcre2-dev libicu-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  fonts-wqy-microhei xvfb xdotool xclip x11-apps imagemagick libx11-dev
  weston qt6-wayland wl-clipboard at-spi2-core dbus python3-pyatspi
  tinyproxy curl openssl clang libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev file lintian
)

# `setup.sh windows` (make windows, make test-windows) adds what the cross build
# and its tests need: the MinGW-w64 compilers (posix threads), Wine with its
# 32-bit half and its own fonts (the title bar's symbols, Tahoma), dpkg-dev for
# `apt-get source` and rsvg-convert for the program's icon. wine32 is an i386
# package, so that target alone adds the i386 architecture to dpkg.
windows=false
if [ "${1:-}" = windows ]; then
  windows=true
  packages+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
             wine wine32:i386 fonts-wine dpkg-dev librsvg2-bin)
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
fresh_lists=false
if $windows && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for wine32)"
  "${sudo[@]}" dpkg --add-architecture i386
  "${sudo[@]}" apt-get update -qq
  fresh_lists=true
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
$fresh_lists || "${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
