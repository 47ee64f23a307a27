#!/usr/bin/env bash
# The Windows build's benchmarks beside the Linux build's, in one run:
#   bash tools/bench-windows.sh <linux release build> <windows build>
# - the headless walk per page, the Linux program and the Windows program under
#   Wine taking turns against one listing server (the Linux one), so the two
#   figures differ only in the walk; their ratio is the figure that counts; then
#   the same pages fetched alone, which tells the fetch's share from the rest;
# - 1,000,000 rows written by a worker into the Win32 window until the list knows
#   them all (under Wine, on a virtual display);
# - the window thread's processor time a page while pages trickle in;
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

walk_us() { sed -n 's/^headless walk: .* \([0-9.]*\) us a page.*/\1/p'; }
fetch_us() { sed -n 's/^fetch alone: \([0-9.]*\) us a page.*/\1/p'; }
floor_us() { sed -n 's/^socket floor: \([0-9.]*\) us a page.*/\1/p'; }
lw=() ww=() lf=() wf=() lr=() wr=() ls=() ws=()
for turn in 1 2 3; do
  l=$("$linux/bench/headless_walk" --pages $pages --rows $rows --rounds "$rounds" --url "$url")
  w=$(bash "$here/wine-run.sh" "$windows/../wine32" "$windows/bench/headless_walk.exe" \
        --pages $pages --rows $rows --rounds "$rounds" --url "$url")
  lw+=("$(walk_us <<<"$l")") ww+=("$(walk_us <<<"$w")")
  lf+=("$(fetch_us <<<"$l")") wf+=("$(fetch_us <<<"$w")")
  ls+=("$(floor_us <<<"$l")") ws+=("$(floor_us <<<"$w")")
  # The walk's own work besides the fetch (matching, the table), within the turn.
  lr+=("$(awk "BEGIN { print ${lw[-1]} - ${lf[-1]} }")")
  wr+=("$(awk "BEGIN { print ${ww[-1]} - ${wf[-1]} }")")
  echo "turn $turn: walk linux ${lw[-1]} us, windows ${ww[-1]} us a page;" \
       "fetch alone linux ${lf[-1]} us, windows ${wf[-1]} us;" \
       "socket floor linux ${ls[-1]} us, windows ${ws[-1]} us"
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
line() {  # what, linux figures..., windows figures... (three each)
  local what=$1 l w
  l=$(median "$2" "$3" "$4") w=$(median "$5" "$6" "$7")
  echo "$what: linux $l us, windows $w us a page; windows / linux = $(ratio "$w" "$l")"
}
echo "$pages pages of $rows rows, medians of the three turns:"
line "  headless walk (target <= 1.5)" "${lw[@]}" "${ww[@]}"
line "  the fetch alone" "${lf[@]}" "${wf[@]}"
line "  the rest of the walk (walk - fetch)" "${lr[@]}" "${wr[@]}"
line "  socket floor (blocking calls, no curl)" "${ls[@]}" "${ws[@]}"

bash "$here/../tests/win32/on_display.sh" "$windows/wine32-display" "$windows/bench/win32_fill.exe" |
  sed 's/$/ (target <= 1.5 s)/'
# The window thread's cost a page while pages trickle in (target <= 0.5 ms a
# page at 50 and 200 ms apart on Windows; under Wine each change of the list's
# item count costs far more, see docs/performance.md).
bash "$here/../tests/win32/on_display.sh" "$windows/wine32-display" "$windows/bench/win32_pace.exe"
size=$(stat -c %s "$windows/velmora.exe")
echo "velmora.exe: $size bytes, $(awk "BEGIN { printf \"%.2f\", $size / 1048576 }") MiB (target <= 4 MiB)"
echo "bench-windows: load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
