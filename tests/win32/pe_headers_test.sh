#!/usr/bin/env bash
# What the headers of the Windows build's programs tell Windows: every program
# (velmora.exe, velmora-listing.exe, the test programs and the benchmarks) is
# written for Windows 7, subsystem and OS version 6.1, so Windows applies none of
# its legacy behaviour for programs from before Vista; velmora.exe may use 4 GiB
# on 64-bit Windows (large address aware); in a release build no program carries
# debug sections.
#   pe_headers_test.sh OBJDUMP BUILD_TYPE BUILD_DIR
# Wine ignores the versions; only a real Windows shows the frame and the
# behaviour they choose. What this checks is what Windows reads.
set -euo pipefail
objdump=${1:?usage: pe_headers_test.sh OBJDUMP BUILD_TYPE BUILD_DIR}
build_type=${2:?build type}
build=${3:?build dir}

# Every program the build made; not CMake's probes, nor Wine's own programs in
# the prefixes the tests make under the build.
mapfile -t programs < <(find "$build" \( -name CMakeFiles -o -name drive_c \) -prune -o \
  -name '*.exe' -type f -print | sort)
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
for want in velmora.exe velmora-listing.exe; do
  [ -f "$build/$want" ] || fail "$build/$want was not built"
done
for program in "${programs[@]}"; do
  name=${program#"$build"/}
  headers=$("$objdump" -p "$program")
  field() { sed -n "s/^$1[[:space:]]\+//p" <<<"$headers"; }
  for part in OSystem Subsystem; do
    version="$(field "Major${part}Version").$(field "Minor${part}Version")"
    [ "$version" = 6.1 ] || fail "$name: ${part/OSystem/OS} version $version, not 6.1"
  done
  laa=no
  grep -q $'^\tlarge address aware$' <<<"$headers" && laa=yes
  if [ "$(basename "$program")" = velmora.exe ] && [ $laa = no ]; then
    fail "$name is not large address aware"
  fi
  if [ "$build_type" = Release ]; then
    debug=$("$objdump" -h "$program" | awk '$2 ~ /^\.debug_/ { print $2 }' | tr '\n' ' ')
    [ -z "$debug" ] || fail "$name carries debug sections: $debug"
  fi
done
echo "${#programs[@]} programs read"
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
