#!/usr/bin/env bash
# The Windows build's benchmarks beside the Linux build's, in one run:
#   bash tools/bench-windows.sh <linux release build> <windows build>
# - the headless walk per page, the Linux program and the Windows program under
#   Wine taking turns against one listing server (the Linux one), so the two
#   figures differ only in the walk; their ratio is the figure that counts;
# - 1,000,000 rows written by a worker into the Win32 window until the list knows
#   them all (under Wine, on a virtual display);
# - the size of velmora.exe.
# The machine's load stands beside the figures: only ratios from one run compare.
set -euo pipefail
linux=$(realpath "${1:?usage: bench-windows.sh LINUX_BUILD WINDOWS_BUILD}")
windows=$(realpath "${2:?usage: bench-windows.sh LINUX_BUILD WINDOWS_BUILD}")
here=$(dirname "$(realpath "$0")")
pages=200 rows=100 rounds=${ROUNDS:-5}

work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "bench-windows: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$linux/tools/velmora-listing" --port 0 --pages $pages --rows $rows 2>"$work/server" &
server=$!
for _ in $(seq 100); do grep -q 'http://' "$work/server" && break; sleep 0.05; done
url=$(grep -o 'http://[^ ]*' "$work/server" | head -n 1)
[ -n "$url" ] || { echo "bench-windows: the listing server did not start"; exit 1; }

per_page() { sed -n 's/.* \([0-9.]*\) us a page.*/\1/p'; }
linux_runs=() windows_runs=()
for turn in 1 2 3; do
  l=$("$linux/bench/headless_walk" --pages $pages --rows $rows --rounds "$rounds" --url "$url")
  w=$(bash "$here/wine-run.sh" "$windows/../wine32" "$windows/bench/headless_walk.exe" \
        --pages $pages --rows $rows --rounds "$rounds" --url "$url")
  echo "turn $turn: linux $(per_page <<<"$l") us, windows $(per_page <<<"$w") us a page"
  linux_runs+=("$(per_page <<<"$l")") windows_runs+=("$(per_page <<<"$w")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
lm=$(median "${linux_runs[@]}") wm=$(median "${windows_runs[@]}")
echo "headless walk, $pages pages of $rows rows: linux $lm us, windows $wm us a page;" \
     "windows / linux = $(awk "BEGIN { printf \"%.2f\", $wm / $lm }") (target <= 1.5)"

bash "$here/../tests/win32/on_display.sh" "$windows/wine32-display" "$windows/bench/win32_fill.exe" |
  sed 's/$/ (target <= 1.5 s)/'
size=$(stat -c %s "$windows/velmora.exe")
echo "velmora.exe: $size bytes, $(awk "BEGIN { printf \"%.2f\", $size / 1048576 }") MiB (target <= 4 MiB)"
echo "bench-windows: load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
