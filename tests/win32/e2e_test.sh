#!/usr/bin/env bash
# velmora.exe under Wine on a virtual X display, walking the sample listing that
# velmora-listing.exe serves at the address the program was built for
# (127.0.0.1:8089): a click on 刷新 and the walk's requests; every row read back
# by a right-click and "复制" through the X clipboard, which Wine shares, in the
# listing's order, then ":" below the last row; Ctrl+C on a selected row; Esc
# then ends the program within a second with status 0.
#
#   e2e_test.sh BUILD_DIR WINE_PREFIX
#
# Exit 77 (skipped) when port 8089 is taken or Wine or the X tools are missing.
set -euo pipefail
build=$(realpath "${1:?usage: e2e_test.sh BUILD_DIR WINE_PREFIX}")
export WINEPREFIX=$(realpath -m "${2:?usage: e2e_test.sh BUILD_DIR WINE_PREFIX}")
for tool in wine wineserver Xvfb xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done
if (exec 3<>/dev/tcp/127.0.0.1/8089) 2>/dev/null; then echo "port 8089 is taken"; exit 77; fi
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
here=$(dirname "$(realpath "$0")")

source "$here/../support/x_display.sh"
at_exit='wineserver -k 2>/dev/null'
start_xvfb
bash "$here/wine_prefix.sh" "$WINEPREFIX"

pages=12 rows=4
wine "$build/velmora-listing.exe" --port 8089 --pages $pages --rows $rows --log \
  >"$work/requests" 2>/dev/null &
pids+=($!)
wait_for bash -c 'exec 3<>/dev/tcp/127.0.0.1/8089'
wine "$build/velmora-listing.exe" --pages $pages --rows $rows --print-kept |
  tr -d '\r' | cut -f 2,3 | tr '\t' ':' >"$work/expected"
echo ":" >>"$work/expected"  # below the last row nothing is selected
[ "$(wc -l <"$work/expected")" -gt 2 ]

wine "$build/velmora.exe" &
app=$!
pids+=("$app")
wait_for xdotool search --onlyvisible --name '^Velmora$'
window=$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1)

# The X window is the client area: 刷新 sits at 524,244 (76 x 28).
xdotool mousemove --window "$window" 562 258 click 1
lines_at_least() { [ "$(wc -l <"$1")" -ge "$2" ]; }
if ! wait_for lines_at_least "$work/requests" $((pages + 1)); then
  # Where the program's threads wait, for whoever reads this test's log.
  echo "the walk asked for:"; cat "$work/requests"
  printf 'bt all\nquit\n' | timeout 60 winedbg 2>&1 |
    awk '/^Backtracing for thread/ { keep = /velmora\.exe/ } keep' || true
  exit 1
fi
sleep 0.5
want_requests=$(printf '/nn/\n'; seq 1 $pages | sed 's|^|/nn/|')
if [ "$(tr -d '\r' <"$work/requests")" != "$want_requests" ]; then
  echo "the walk asked for:"; cat "$work/requests"; exit 1
fi
echo "the walk asked for /nn/ and /nn/1 to /nn/$pages, in order"

# Right-click at y in the table, choose "复制" (the menu opens at the pointer
# moved by 3, 3), and print what the clipboard then holds.
copy_at() {
  printf 'nothing' | xclip -selection clipboard
  xdotool mousemove --window "$window" 60 "$1" click 3
  sleep 0.2
  xdotool mousemove_relative 25 12 click 1
  for _ in $(seq 40); do
    got=$(xclip -selection clipboard -o 2>/dev/null || true)
    [ "$got" != nothing ] && break
    sleep 0.05
  done
  printf '%s\n' "$got"
}
# Every few pixels from the first row down past the last one; each row is hit at
# least once, and the distinct texts in order are the rows in order.
for y in $(seq 26 5 190); do copy_at "$y"; done | uniq >"$work/copied"
if ! diff -u "$work/expected" "$work/copied"; then
  echo "the rows read back differ from the listing's kept rows"; exit 1
fi
echo "copied the $(($(wc -l <"$work/expected") - 1)) rows in order, then ':' below the last"

# Ctrl+C in the table copies the selected row as "复制" does.
printf 'nothing' | xclip -selection clipboard
xdotool mousemove --window "$window" 60 26 click 1
xdotool key ctrl+c
for _ in $(seq 40); do
  got=$(xclip -selection clipboard -o 2>/dev/null || true)
  [ "$got" != nothing ] && break
  sleep 0.05
done
if [ "$got" != "$(head -n 1 "$work/expected")" ]; then
  echo "Ctrl+C on the first row copied '$got'"; exit 1
fi
echo "Ctrl+C copied the selected row"

xdotool mousemove --window "$window" 300 200 click 1
xdotool key Escape
started=$(date +%s%N)
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.02; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not end within a second of Esc"; exit 1; fi
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { echo "the program ended with status $status"; exit 1; }
echo "ended with status 0, $(( ($(date +%s%N) - started) / 1000000 )) ms after Esc"
echo "1 passed, 0 failed"
