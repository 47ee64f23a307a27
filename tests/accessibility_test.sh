#!/usr/bin/env bash
# The built program as a screen reader meets it: on a virtual X display, with the
# toolkit's accessibility bridge on and a session bus of the test's own, the
# accessible tree is dumped over AT-SPI (pyatspi) and compared with what a
# screen-reader user needs: a frame named by the title, a named table, the status
# line, the button; the popup menu, opened by a right-click, is named; pressing
# 刷新 sends each new caption as a change of the status line's text.
# Exit 77 (skipped) when the X tools, dbus-run-session, at-spi2-core or pyatspi
# are not installed, or port 8089 is taken.
set -euo pipefail
program=${1:?usage: accessibility_test.sh PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/setup.sh)"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
# 刷新 walks the built-in listing address; with nothing there it ends at once.
if (exec 3<>/dev/tcp/127.0.0.1/8089) 2>/dev/null; then echo "SKIP: port 8089 is taken"; exit 77; fi

if [ -z "${VELMORA_IN_SESSION:-}" ]; then
  export VELMORA_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon\|fd limit' >&2)
fi

source "$here/support/x_display.sh"
tree() { /usr/bin/python3 "$here/support/accessible_tree.py" "$@"; }

start_xvfb
export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

"$program" 2>"$work/stderr" &
pids+=($!)
status=0
expect() {
  if ! grep -qxF -- "$1" "$work/tree"; then
    echo "missing: $1"
    status=1
  fi
}

tree tree velmora >"$work/tree"
cat "$work/tree"
expect '  frame "Velmora"'
expect '    table "代理列表"'
expect '      table column header "序号"'
expect '    status bar ""'
expect '    push button "刷新"'

wait_for xdotool search --onlyvisible --name '^Velmora$'
window=$(xdotool search --onlyvisible --name '^Velmora$' | head -n 1)
tree focus velmora >"$work/focus" &
listener=$!
wait_for grep -q listening "$work/focus"
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 60 60 click 3
sleep 0.3
xdotool key Down
wait "$listener" || true
tail -n +2 "$work/focus"
cp "$work/focus" "$work/tree"
expect 'menu item "复制"'
expect 'popup menu "菜单"'
xdotool key Escape

tree press velmora >"$work/events"
cat "$work/events"
for caption in 采集中...... 采集完毕！; do
  grep -qxF "event: object:text-changed:insert status bar $caption" "$work/events" ||
    { echo "no change of the status line's text to $caption"; status=1; }
done
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
