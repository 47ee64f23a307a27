#!/usr/bin/env bash
# The built program as a Wayland client of weston, whose X11 backend runs on a
# virtual X display so that xdotool can type into it. The window starts; it
# collects from the sample listing on 127.0.0.1:8089; the copy of the first row
# reaches another Wayland client (wl-paste); weston's own maximise shortcut
# (Super+Shift+M) leaves the program running, back in its normal state and size,
# and copying still works; Esc ends it with status 0. The probe library, preloaded,
# reports the window and each change of its state and size.
# Exit 77 (skipped) when weston, the Qt Wayland platform, wl-clipboard or the X
# tools are not installed, or port 8089 is taken.
set -euo pipefail
build=${1:?usage: wayland_test.sh BUILD_DIR PROBE_LIBRARY}
probe=${2:?probe library}
for tool in weston wl-paste Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/setup.sh)"; exit 77; }
done
if ! compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null; then
  echo "SKIP: the Qt Wayland platform (qt6-wayland) is not installed"
  exit 77
fi
if (exec 3<>/dev/tcp/127.0.0.1/8089) 2>/dev/null; then echo "SKIP: port 8089 is taken"; exit 77; fi

source "$(dirname "$0")/support/x_display.sh"
start_xvfb

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=velmora-test
weston --backend=x11-backend.so --width=700 --height=420 --idle-time=0 \
  --socket="$WAYLAND_DISPLAY" --log="$work/weston.log" &
pids+=($!)
wait_for test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"

"$build/tools/velmora-listing" --port 8089 --pages 12 --rows 40 --log >"$work/requests" 2>/dev/null &
pids+=($!)
wait_for bash -c 'exec 3<>/dev/tcp/127.0.0.1/8089'
first=$("$build/tools/velmora-listing" --pages 12 --rows 40 --print-kept | sed -n 1p | cut -f 2,3 | tr '\t' ':')

QT_QPA_PLATFORM=wayland VELMORA_PROBE_WATCH=1 LD_PRELOAD="$probe" \
  "$build/app/qt/velmora" >"$work/report" 2>"$work/stderr" &
app=$!
pids+=("$app")
alive() {
  kill -0 "$app" 2>/dev/null && return 0
  echo "the program ended:"
  cat "$work/stderr"
  exit 1
}
# Shown and exposed; weston gives the new window the keyboard. The X pointer
# rests on weston's panel, inside weston's own X window, where xdotool types.
xdotool mousemove 690 10
wait_for grep -qx 'title: Velmora' "$work/report"
grep -qx 'size: 610x279' "$work/report" || { cat "$work/report"; echo "not 610x279"; exit 1; }

# weston's shortcut maximises the focused window, the new one: the window follows,
# then goes back to its one size, and the program goes on.
xdotool key super+shift+m
wait_for grep -qx "state: maximized" "$work/report" || { cat "$work/report"; exit 1; }
restored() {
  [ "$(grep '^state: ' "$work/report" | tail -n 1)" = "state: normal" ] &&
    [ "$(grep '^size: ' "$work/report" | tail -n 1)" = "size: 610x279" ]
}
wait_for restored || { cat "$work/report"; exit 1; }
alive
echo "maximise: $(grep -E '^(state|size): ' "$work/report" | tail -n +2 | tr '\n' ' ')"

# A click in the window gives it the keyboard back (wl-paste takes it for a
# moment); weston's output is small enough that the middle of it always lies in
# the table. The pointer goes to the output's corner first: weston was seen to
# lose track of it (its cursor at the left edge while X had it in the middle,
# the click then missing the window), and from the corner it follows again.
focus_table() { xdotool mousemove 0 0 sleep 0.05 mousemove 350 210 sleep 0.05 click 1; }
# From the table, Tab and Space press 刷新; until the listing server has heard
# from the walk (keys typed on a busy machine can reach the window before it has
# the keyboard), the table is clicked and the keys go again.
press_refresh() {
  alive
  focus_table
  xdotool key Tab space
  sleep 0.5
  [ -s "$work/requests" ]
}
wait_for press_refresh || { echo "the walk never started"; exit 1; }
# The first row is selected (Ctrl+Home, Down, Up) and Ctrl+C runs what "复制"
# runs. wl-paste may wait for the clipboard's owner for a while on a loaded
# machine, so this gets a minute.
copy_first_row() {
  alive
  focus_table
  xdotool key ctrl+Home Down Up ctrl+c
  sleep 0.2
  pasted=$(timeout 5 wl-paste --no-newline || true)
  [ "$pasted" = "$first" ]
}
pasted=
WAIT_SECONDS=60 wait_for copy_first_row || {
  echo "wl-paste gave '$pasted', not '$first'; the listing served $(wc -l <"$work/requests") pages"
  exit 1
}
echo "wl-paste: $(timeout 5 wl-paste --no-newline)"

focus_table
xdotool key Escape
# Ended: gone, or a zombie waiting to be reaped below.
ended() { [ ! -e "/proc/$app" ] || grep -q '^[0-9]* ([^)]*) Z' "/proc/$app/stat"; }
wait_for ended || { echo "the program did not end on Esc"; exit 1; }
wait "$app" || { echo "the program ended with status $?"; cat "$work/stderr"; exit 1; }
if grep -q 'Protocol error\|fatal error' "$work/stderr"; then cat "$work/stderr"; exit 1; fi
echo "1 passed, 0 failed"
