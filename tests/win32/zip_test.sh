#!/usr/bin/env bash
# The Windows zip as a user unpacks and reads it:
# - one folder with velmora.exe, velmora-listing.exe, LICENSE and README.txt;
# - LICENSE (the source's text) and README.txt (UTF-8 with a byte-order mark)
#   with CR LF line ends, which every Notepad shows as lines;
# - README.txt stands alone: every file it names is in the zip, and every
#   address it gives is the listing the build reads or one on 127.0.0.1; it says
#   which Windows the program needs, that it is not signed, how to get past the
#   system's warning on first start, and that the sample listing serves only
#   127.0.0.1;
# - both programs carry no debug sections, and each has the icon, the manifest
#   and version information naming its own file.
#   zip_test.sh OBJDUMP ZIP SOURCE_DIR LISTING_URL
set -euo pipefail
objdump=${1:?usage: zip_test.sh OBJDUMP ZIP SOURCE_DIR LISTING_URL}
zip=${2:?zip}
src=${3:?source dir}
listing=${4:?listing url}
strings=${objdump%objdump}strings

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

(cd "$work" && cmake -E tar xf "$zip")
folder=$(basename "$zip" .zip)
got=$(cd "$work" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
want=$(printf '%s\n' "$folder/LICENSE" "$folder/README.txt" "$folder/velmora-listing.exe" \
  "$folder/velmora.exe" | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "the zip holds '$got', not '$want'"
cd "$work/$folder"

for text in LICENSE README.txt; do
  [ -f "$text" ] || continue
  lines=$(wc -l <"$text")
  crlf=$(grep -c $'\r$' "$text" || true)
  [ "$lines" -gt 0 ] && [ "$crlf" = "$lines" ] || fail "$text: $crlf of $lines lines end in CR LF"
  [ -z "$(tail -c 1 "$text")" ] || fail "$text does not end its last line"
done
if [ -f LICENSE ]; then
  tr -d '\r' <LICENSE | cmp -s - "$src/LICENSE" || fail "LICENSE is not the source's licence"
fi

if [ -f README.txt ]; then
  [ "$(head -c 3 README.txt | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    fail "README.txt does not begin with a byte-order mark"
  readme=$(tr -d '\r' <README.txt | tr '\n' ' ' | tr -s ' ')
  for name in $(grep -oE '[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)*\.(exe|txt|md|html|pdf|zip|dll)\b|\bLICENSE\b' \
    <<<"$readme" | sort -u); do
    [ -f "$name" ] || fail "README.txt names $name, which is not in the zip"
  done
  for address in $(grep -oE 'https?://[^ )"]+' <<<"$readme" | sort -u); do
    case $address in
    "$listing" | http://127.0.0.1:*) ;;
    *) fail "README.txt sends the reader to $address" ;;
    esac
  done
  for fact in "Windows 7 or later" "32-bit" "64-bit" "not signed" "Windows protected your PC" \
    "More info" "Run anyway" "serves only your own computer, at 127.0.0.1"; do
    grep -qF "$fact" <<<"$readme" || fail "README.txt does not say \"$fact\""
  done
fi

for program in velmora.exe velmora-listing.exe; do
  [ -f "$program" ] || continue
  debug=$("$objdump" -h "$program" | awk '$2 ~ /^\.debug_/ { print $2 }' | tr '\n' ' ')
  [ -z "$debug" ] || fail "$program carries debug sections: $debug"
  # The resource types: 14 a group icon, 16 version information, 24 a manifest.
  types=$("$objdump" -p "$program" | sed -n 's/^[0-9a-f]\+   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p')
  for type in e:icon 10:version 18:manifest; do
    grep -qx "${type%%:*}" <<<"$types" || fail "$program has no ${type#*:} resource"
  done
  named=$("$strings" -el "$program" | grep -A1 -x OriginalFilename | tail -n 1 || true)
  [ "$named" = "$program" ] || fail "$program's version information names '$named'"
done
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
