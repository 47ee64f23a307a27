#!/usr/bin/env bash
# The program takes no command line: started with the toolkit's own options, it
# still shows its own title, size and layout, as the preloaded probe reports them.
set -euo pipefail
program=${1:?usage: arguments_test.sh PROGRAM PROBE_LIBRARY}
probe=${2:?probe library}

report=$(QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" timeout 60 "$program" \
  -qwindowtitle Renamed -qwindowgeometry 200x100+0+0 -reverse 2>/dev/null)
echo "$report"
status=0
for want in "title: Velmora" "size: 610x279" "layout: left-to-right"; do
  if ! grep -qxF "$want" <<<"$report"; then
    echo "missing: $want"
    status=1
  fi
done
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
