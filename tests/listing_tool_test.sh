#!/usr/bin/env bash
# velmora-listing's command line, in one of two modes:
#
#   listing_tool_test.sh print-kept TOOL [WINE_PREFIX]
#     --print-kept agrees with the program: a listing whose pager has no gap
#     (fewer than 11 pages) gives the program no page count, so the tool prints
#     no row and says why; from 11 pages on it prints the kept rows, numbered
#     from 1, and says nothing.
#   listing_tool_test.sh arguments TOOL [WINE_PREFIX]
#     Every bad argument (a number not whole or out of its range, a charset it
#     cannot serve, a missing value, an unknown option) ends the tool with status
#     2, one line on stderr naming the argument and what it takes, and nothing
#     served; values at the edges of each range are taken; --help names every
#     option with its range and default, as the manual page does; a port that is
#     taken (by another velmora-listing) ends the second one with status 1 and
#     one line naming the port. Natively this sees a listening socket that lets
#     a second one bind beside it (httplib's SO_REUSEPORT); under Wine, Linux
#     refuses the second bind whatever options the first took, so that Windows
#     lets a port held with SO_REUSEADDR be bound again only Windows itself shows.
#
# With WINE_PREFIX, TOOL is the Windows build, run under Wine in that prefix.
set -euo pipefail
mode=${1:?usage: listing_tool_test.sh print-kept|arguments TOOL [WINE_PREFIX]}
tool=${2:?usage: listing_tool_test.sh print-kept|arguments TOOL [WINE_PREFIX]}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

run_tool=("$tool")
if [ -n "${3:-}" ]; then
  # The build's own runner makes the prefix and starts its server; the cases then
  # run Wine themselves, to keep stdout and stderr apart.
  bash "$here/../tools/wine-run.sh" "$3" "$tool" --help >/dev/null
  export WINEPREFIX=$(realpath -m "$3") WINEARCH=win32 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml="
  run_tool=(wine "$tool")
fi

# Runs the tool with the given arguments; its output goes to files (Wine's own
# processes may hold a pipe open after the program ends), without the CRs of
# Windows line ends. A tool that wrongly starts serving is stopped by the time-out.
run() {
  rc=0
  timeout 30 "${run_tool[@]}" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}

failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
trim() { local s=${1#"${1%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }
lines() { if [ -z "$1" ]; then echo 0; else wc -l <<<"$1"; fi; }

print_kept() {
  for pages in 1 9 10 11 12; do
    run --pages "$pages" --rows 30 --print-kept
    [ "$rc" -eq 0 ] || fail "$pages pages: status $rc"
    count=$(lines "$out")
    if [ "$pages" -lt 11 ]; then
      [ "$count" -eq 0 ] || fail "$pages pages: $count rows printed, the program keeps none"
      grep -q 'no gap' <<<"$err" || fail "$pages pages: nothing said of why no row is kept"
    else
      [ "$count" -gt 0 ] || fail "$pages pages: no row printed"
      [ "$(tail -n 1 <<<"$out" | cut -f 1)" = "$count" ] || fail "$pages pages: serials are not 1..$count"
      [ -z "$err" ] || fail "$pages pages: $err"
    fi
  done
}

arguments() {
  # The arguments (as the shell reads them), what the one line must name, and the
  # range or values it must state ("" for an argument the tool does not know).
  # Each case starts with --port 0, so that a tool that wrongly serves takes no
  # port another test uses.
  local refused=(
    "--port 70000           | --port    | 0 to 65535"
    "--port 65536           | --port    | 0 to 65535"
    "--port -1              | --port    | 0 to 65535"
    "--port abc             | --port    | 0 to 65535"
    "--port ''              | --port    | 0 to 65535"
    "--port 80x             | --port    | 0 to 65535"
    "--port ' 80'           | --port    | 0 to 65535"
    "--port +80             | --port    | 0 to 65535"
    "--port 0x50            | --port    | 0 to 65535"
    "--port 4294975385      | --port    | 0 to 65535"
    "--port                 | --port    | 0 to 65535"
    "--pages -3             | --pages   | 1 to 2000"
    "--pages 0              | --pages   | 1 to 2000"
    "--pages 2001           | --pages   | 1 to 2000"
    "--pages 99999999999    | --pages   | 1 to 2000"
    "--pages 1.5            | --pages   | 1 to 2000"
    "--pages                | --pages   | 1 to 2000"
    "--rows 0x              | --rows    | 0 to 100"
    "--rows -1              | --rows    | 0 to 100"
    "--rows 101             | --rows    | 0 to 100"
    "--rows 1e2             | --rows    | 0 to 100"
    "--rows                 | --rows    | 0 to 100"
    "--charset latin1       | --charset | utf-8 or gbk"
    "--charset utf8         | --charset | utf-8 or gbk"
    "--charset              | --charset | utf-8 or gbk"
    "--bogus                | --bogus   |"
    "--port=8089            | --port=8089 |"
    "-p 8089                | -p        |"
    "-h                     | -h        |"
    "listing                | listing   |"
    "--print-kept --rows x  | --rows    | 0 to 100"
  )
  local line args named range
  for line in "${refused[@]}"; do
    IFS='|' read -r args named range <<<"$line"
    args=$(trim "$args") named=$(trim "$named") range=$(trim "$range")
    eval "set -- --port 0 $args"
    run "$@"
    local what="[$args]"
    [ "$rc" -eq 2 ] || fail "$what: status $rc, not 2"
    [ -z "$out" ] || fail "$what: printed '$out'"
    [ "$(lines "$err")" -eq 1 ] || fail "$what: $(lines "$err") lines on stderr: $err"
    [[ $err == *"$named"* ]] || fail "$what: the message does not name $named: $err"
    [[ $err == *"$range"* ]] || fail "$what: the message does not say '$range': $err"
  done

  # The edges of every range, and the charsets in either letter case, are taken
  # (--print-kept, so nothing is served).
  local taken=(
    "--port 0"
    "--port 65535"
    "--pages 1"
    "--pages 2000 --rows 0"
    "--rows 0"
    "--rows 100 --pages 11"
    "--port 007 --pages 012"
    "--charset gbk"
    "--charset UTF-8"
    "--log"
  )
  for args in "${taken[@]}"; do
    eval "set -- $args --print-kept"
    run "$@"
    [ "$rc" -eq 0 ] || fail "[$args]: status $rc: $err"
  done
  # The same rows whichever charset the pages are served in.
  run --pages 11 --rows 20 --print-kept
  local utf8=$out
  run --pages 11 --rows 20 --charset GBK --print-kept
  [ -n "$utf8" ] && [ "$out" = "$utf8" ] || fail "--charset GBK keeps other rows than utf-8"

  # --help: every option, with the ranges and defaults it states; the manual page
  # gives the same ranges.
  run --help
  [ "$rc" -eq 0 ] || fail "--help: status $rc"
  [ -z "$err" ] || fail "--help: $err"
  local option
  for option in --port --pages --rows --charset --log --print-kept --help; do
    grep -q -e "^  $option" <<<"$out" || fail "--help does not describe $option"
  done
  for range in "0 to 65535" "default 8089" "1 to 2000" "default 20" "0 to 100" "default 100" \
      "default utf-8"; do
    [[ $out == *"$range"* ]] || fail "--help does not say '$range'"
  done
  local page=$here/../packaging/velmora-listing.1.in
  for range in "0 to 65535" "1 to 2000" "0 to 100"; do
    grep -q "$range" "$page" || fail "the manual page does not say '$range'"
  done

  # A port that is taken: a second velmora-listing on the port of a first.
  "${run_tool[@]}" --port 0 --pages 11 --rows 1 </dev/null >/dev/null 2>"$work/first" &
  server=$!
  local port=
  for _ in $(seq 300); do
    port=$(tr -d '\r' <"$work/first" | sed -n 's|.* at http://127\.0\.0\.1:\([0-9]*\)/nn/$|\1|p')
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    fail "the first server did not start: $(cat "$work/first")"
  else
    run --port "$port" --pages 11 --rows 1
    [ "$rc" -eq 1 ] || fail "port $port taken: status $rc, not 1"
    [ "$err" = "$(basename "$tool"): cannot listen on 127.0.0.1:$port" ] ||
      fail "port $port taken: '$err'"
  fi
}

case $mode in
  print-kept) print_kept ;;
  arguments) arguments ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "1 passed, 0 failed"
