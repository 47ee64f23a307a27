#!/usr/bin/env bash
# Runs every benchmark executable of a build: bash tools/bench.sh <build dir>.
# Benchmarks are the executables directly under <build dir>/bench/: regex_bench
# (the row pattern), transcode_bench (a page from UTF-8 to GBK) and walk (the
# listing walk against curl's floor, headless and into the window; it needs the
# curl command-line tool and runs offscreen), window_pace (the window thread's
# processor time a page while pages trickle in, offscreen) and page_memory (one
# worker's peak on 50 and 63 MiB pages). walk runs twice: on the machine as it is, then with
# one core kept busy by a spinning process (--busy).
set -euo pipefail

build="${1:?usage: tools/bench.sh <build dir>}"
dir="$build/bench"
[ -d "$dir" ] || { echo "bench: no $dir; build first" >&2; exit 1; }

mapfile -t benches < <(find "$dir" -maxdepth 1 -type f -executable | sort)
[ ${#benches[@]} -gt 0 ] || { echo "bench: no benchmark in $dir" >&2; exit 1; }

# Figures depend on what else the machine is doing; say so beside them.
echo "bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for b in "${benches[@]}"; do
  echo "== $(basename "$b")"
  "$b" || status=1
  if [ "$(basename "$b")" = walk ]; then
    echo "== walk --busy --fill=0"
    "$b" --busy --fill=0 || status=1
  fi
done
exit $status
