#!/usr/bin/env bash
# Runs a program of the Windows build under Wine; the build's
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest and the test discovery start every
# Windows test through it.
#
#   tools/wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#
# The Wine prefix PREFIX is the build's own (32-bit, quiet), made once under a
# lock since ctest starts two programs at a time. One wineserver is kept running
# for a minute after its last program ends, so the programs of a test run do not
# each pay for starting it. Windows programs end their lines with CR LF; the CRs
# are dropped from the output (standard error joins standard output) so that
# ctest reads test names as Linux programs print them.
set -euo pipefail
export WINEPREFIX=$(realpath -m "${1:?usage: wine-run.sh PREFIX PROGRAM [ARGS...]}")
shift
export WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/.made" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.made" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    touch "$WINEPREFIX/.made"
  fi
  exec 9>&-
fi

# Starts the server for this prefix unless one runs (a second one started in a
# race sees the first and leaves), holding none of our output open.
wineserver --persistent=60 </dev/null >/dev/null 2>&1 || true

# The program's output goes through a file, not a pipe: Wine's own processes
# (its services, the server it may start) inherit the program's handles and live
# on after it, and would hold a pipe open, so that whoever reads ours (ctest)
# would wait for them.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
wine "$@" </dev/null >"$out" 2>&1 || status=$?
tr -d '\r' <"$out"
exit "$status"
