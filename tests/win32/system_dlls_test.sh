#!/usr/bin/env bash
# The Windows programs import no DLL but Windows' own: they are one file each.
#   system_dlls_test.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=${1:?usage: system_dlls_test.sh OBJDUMP PROGRAM.exe...}
shift
# What a Windows installation has, whatever else is there: the system's own
# libraries and the C runtime that ships with every version since XP.
system='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|oleaut32|ws2_32|crypt32|secur32|bcrypt|normaliz|wldap32|iphlpapi|msvcrt|shlwapi|uxtheme|version|imm32|winmm|rpcrt4)\.dll$'
status=0
for program in "$@"; do
  headers=$("$objdump" -p "$program")
  grep -q 'file format pei-i386' <<<"$headers" || {
    echo "$program is not a 32-bit Windows program"; status=1; continue; }
  dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$dlls" ] || { echo "$program imports nothing"; status=1; continue; }
  others=$(grep -v -E "$system" <<<"$dlls" || true)
  if [ -n "$others" ]; then
    echo "$(basename "$program") needs DLLs that are not Windows' own:"; echo "$others"; status=1
  else
    echo "$(basename "$program"): $(tr '\n' ' ' <<<"$dlls")"
  fi
done
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
