#!/usr/bin/env bash
# Runs a program of the Windows build under Wine on a virtual X display of its
# own: Wine makes no window without one. The Wine prefix PREFIX is the window
# tests' own (wine_prefix.sh makes it once, with a Chinese font linked in); the
# tests that use it hold a ctest resource lock, so one runs at a time and its
# Wine server is ended with it. Carriage returns are dropped from the output.
#
#   on_display.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
prefix=$(realpath -m "${1:?usage: on_display.sh PREFIX PROGRAM [ARGS...]}")
shift
here=$(dirname "$(realpath "$0")")
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
xvfb=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "on_display.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
bash "$here/wine_prefix.sh" "$prefix"
wine "$@" | tr -d '\r'
