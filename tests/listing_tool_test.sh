#!/usr/bin/env bash
# The sample listing server's --print-kept agrees with the program: a listing
# whose pager has no gap (fewer than 11 pages) gives the program no page count,
# so the tool prints no row and says why; from 11 pages on it prints the kept
# rows, numbered from 1, and says nothing.
set -euo pipefail
tool=${1:?usage: listing_tool_test.sh LISTING_SERVER}
status=0
for pages in 1 9 10 11 12; do
  rows=$("$tool" --pages "$pages" --rows 30 --print-kept 2>"${TMPDIR:-/tmp}/listing_tool.$$")
  said=$(cat "${TMPDIR:-/tmp}/listing_tool.$$")
  rm -f "${TMPDIR:-/tmp}/listing_tool.$$"
  count=$(grep -c . <<<"$rows" || true)
  if [ "$pages" -lt 11 ]; then
    [ "$count" -eq 0 ] || { echo "$pages pages: $count rows printed, the program keeps none"; status=1; }
    grep -q 'no gap' <<<"$said" || { echo "$pages pages: nothing said of why no row is kept"; status=1; }
  else
    [ "$count" -gt 0 ] || { echo "$pages pages: no row printed"; status=1; }
    [ "$(tail -n 1 <<<"$rows" | cut -f 1)" = "$count" ] || { echo "$pages pages: serials are not 1..$count"; status=1; }
    [ -z "$said" ] || { echo "$pages pages: $said"; status=1; }
  fi
done
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
