#!/usr/bin/env bash
# A picture of velmora.exe under Wine, filled from the sample listing, drawn by
# Wine's own desktop so that the title bar shows (on a bare X display there is
# no window manager to draw one): the README's Windows screenshot.
#
#   tools/win32-screenshot.sh BUILD_DIR OUT.png      (after make windows)
set -euo pipefail
build=$(realpath "${1:?usage: win32-screenshot.sh BUILD_DIR OUT.png}")
out=$(realpath -m "${2:?usage: win32-screenshot.sh BUILD_DIR OUT.png}")
here=$(dirname "$(realpath "$0")")
export WINEPREFIX="$build/wine32-display" WINEARCH=win32 WINEDEBUG=-all
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"
bash "$here/../tests/win32/wine_prefix.sh" "$WINEPREFIX"

wine explorer /desktop=velmora,680x360 "$build/velmora.exe" >/dev/null 2>&1 &
until xdotool search --name '^Velmora$' >/dev/null 2>&1; do sleep 0.1; done
wine explorer /desktop=velmora "$build/velmora-listing.exe" --port 8089 --pages 12 --rows 30 \
  >/dev/null 2>&1 &
until (exec 3<>/dev/tcp/127.0.0.1/8089) 2>/dev/null; do sleep 0.1; done
window=$(xdotool search --name '^Velmora$' | head -n 1)
desktop=$(xdotool search --name '^velmora - Wine desktop$' | head -n 1)
# Wine's frame is 3 pixels wide with a 19-pixel title bar: the client area
# starts at 3,22 of the window. 刷新 first, then the third row selected.
xdotool windowraise "$window"
xdotool mousemove --window "$window" 565 280 click 1
sleep 3
xdotool mousemove --window "$window" 150 59 click 1
xdotool mousemove --window "$window" 400 200
sleep 0.5
import -window "$desktop" "$out"
echo "wrote $out"
