#!/usr/bin/env bash
# Makes the Wine prefix PREFIX for the window's tests once: 32-bit, Wine's own
# fonts in its fonts folder, and a font with Chinese glyphs linked behind the
# user-interface fonts, as a Chinese Windows has, so the window's texts render.
# With VELMORA_TEST_DPI set, the prefix's screens run at that many dots per inch
# (96 otherwise, 100 %). With VELMORA_TEST_FRAME=windows10 its windows get the
# frame of Windows 10 and 11 instead of Wine's classic one: a caption of 30
# pixels at 96 DPI and a padded border.
set -euo pipefail
export WINEPREFIX=$(realpath -m "${1:?usage: wine_prefix.sh PREFIX}")
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/.made" ] && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$WINEPREFIX/.made" ] && exit 0
rm -rf "$WINEPREFIX"
# The prefix is whole once its server has ended: Wine writes its own font links
# while it starts, so ours come after.
wineboot --init >/dev/null 2>&1
wineserver --wait
# Debian's Wine does not look for its own TrueType fonts (Marlett, Tahoma) where
# it keeps them; without Marlett a title bar draws its buttons as letters.
for own in /usr/share/wine/fonts/*.ttf; do
  if [ -f "$own" ]; then cp "$own" "$WINEPREFIX/drive_c/windows/Fonts/"; fi
done
font=$(fc-list ':lang=zh-cn' file family | grep -i -m 1 'wqy-microhei\|wqy-zenhei\|NotoSansCJK' || true)
if [ -n "$font" ]; then
  file=$(basename "${font%%:*}")
  family=$(echo "${font#*: }" | cut -d, -f1)
  for ui in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$ui" /t REG_MULTI_SZ /d "$file,$family" /f >/dev/null 2>&1
  done
fi
if [ -n "${VELMORA_TEST_DPI:-}" ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$VELMORA_TEST_DPI" /f \
    >/dev/null 2>&1
fi
case ${VELMORA_TEST_FRAME:-classic} in
classic) ;;
windows10)
  # The desktop's metrics are kept in twips, negated (-15 a pixel at 96 DPI),
  # and scaled by the DPI when read: SM_CYCAPTION is 31 at 96 DPI and 39 at 120
  # (19 on the classic frame at 96). Wine 8 draws no padded border (its
  # SM_CXPADDEDBORDER stays 0); only a real Windows adds it to the frame.
  for metric in CaptionHeight=-450 BorderWidth=-15 PaddedBorderWidth=-60; do
    wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v "${metric%%=*}" /t REG_SZ \
      /d "${metric#*=}" /f >/dev/null 2>&1
  done
  ;;
*) echo "wine_prefix.sh: unknown VELMORA_TEST_FRAME '$VELMORA_TEST_FRAME'" >&2; exit 1 ;;
esac
wineserver --wait
touch "$WINEPREFIX/.made"
