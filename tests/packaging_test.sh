#!/usr/bin/env bash
# The program as a desktop user gets it.
#   packaging_test.sh validate SOURCE_DIR BUILD_DIR
#     the desktop entry and the AppStream metainfo (as the build configured it,
#     with its listing address) pass their validators with nothing to report,
#     pedantic hints included.
#   packaging_test.sh package BUILD_DIR PROBE_LIBRARY
#     CPack makes the Debian package of this build; lintian finds no error and no
#     warning in it, its dependencies were computed, it holds the files a desktop
#     and a Debian system look for, and the binary unpacked from it with dpkg -x
#     starts under the offscreen platform: the probe library, preloaded, reports
#     the shown window and closes it, and the program ends with status 0. The
#     sample listing server comes with it, as velmora-listing with its manual
#     page, and serves the address the program reads, from which the program's
#     first request gets the listing.
#   packaging_test.sh alone SOURCE_DIR
#     the program alone, as a distribution builds it: a fresh tree configured with
#     -DVELMORA_BUILD_TOOLS=OFF where cpp-httplib, GoogleTest, Google Benchmark
#     and OpenSSL cannot be found builds, and installs the program's files (and no
#     tool) into a scratch root.
set -euo pipefail

fail() {
  echo "FAIL: $*"
  exit 1
}

need() {
  for tool in "$@"; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done
}

# Runs a validator; it must succeed and have nothing to say.
quiet() {
  local out status=0
  out=$("$@" 2>&1) || status=$?
  [ "$status" -eq 0 ] || { echo "$out"; fail "$* ended with status $status"; }
  # appstreamcli sums up even a clean run; its issues are the E/W/I/P lines.
  if [ "$1" = appstreamcli ]; then out=$(grep -E '^[EWIP]: ' <<<"$out" || true); fi
  [ -z "$out" ] || { echo "$out"; fail "$* reports issues"; }
}

# Every file the program installs is under `root` (what `what` names).
program_files_in() {
  local root=$1 what=$2
  for file in usr/bin/velmora usr/share/applications/org.velmora.velmora.desktop \
    usr/share/icons/hicolor/scalable/apps/velmora.svg \
    usr/share/icons/hicolor/48x48/apps/velmora.png \
    usr/share/icons/hicolor/256x256/apps/velmora.png \
    usr/share/metainfo/org.velmora.velmora.metainfo.xml \
    usr/share/man/man1/velmora.1.gz usr/share/doc/velmora/changelog.gz \
    usr/share/doc/velmora/copyright; do
    [ -f "$root/$file" ] || fail "$what lacks /$file"
  done
  [ -x "$root/usr/bin/velmora" ] || fail "/usr/bin/velmora is not executable"
}

validate() {
  local desktop=$1 metainfo=$2
  quiet desktop-file-validate "$desktop"
  quiet appstreamcli validate --pedantic --no-net "$metainfo"
}

case ${1:-} in
validate)
  need desktop-file-validate appstreamcli
  src=${2:?source dir}
  build=${3:?build dir}
  metainfo=$build/packaging/org.velmora.velmora.metainfo.xml
  validate "$src/packaging/org.velmora.velmora.desktop" "$metainfo"
  url=$(sed -n 's/^VELMORA_LISTING_BASE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
  grep -qF "<code>${url#*://}</code>" "$metainfo" ||
    fail "the metainfo does not name the listing address $url"
  echo "1 passed, 0 failed"
  ;;

package)
  need cpack dpkg-deb dpkg-shlibdeps identify desktop-file-validate appstreamcli timeout lintian
  build=${2:?build dir}
  probe=${3:?probe library}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT

  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
  debs=("$work"/out/velmora_*.deb)
  [ -f "${debs[0]}" ] || fail "no .deb in $work/out"
  deb=${debs[0]}

  # Debian's own checks: any error or warning fails (overrides, if ever needed,
  # travel in the package with their reason).
  status=0
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
  grep -v '^running with root privileges' "$work/lintian" || true
  [ "$status" -eq 0 ] && ! grep -qE '^[EW]: ' "$work/lintian" ||
    fail "lintian finds errors or warnings in $(basename "$deb")"

  # Computed from the binary by dpkg-shlibdeps, besides the one named by hand.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for package in libqt6widgets6 libcurl4 libpcre2-16-0 libicu libc6 libqt6svg6; do
    [[ $depends == *"$package"* ]] || fail "Depends lacks $package"
  done
  # A font with Chinese glyphs comes with the package, not only on recommendation:
  # an install without recommends would show every text of the window as boxes.
  [[ $depends == *"fonts-noto-cjk | fonts-wqy-microhei"* ]] ||
    fail "Depends lacks a font with Chinese glyphs"

  root=$work/root
  dpkg -x "$deb" "$root"
  program_files_in "$root" "the package"
  for size in 48 256; do
    got=$(identify -format '%m %wx%h' "$root/usr/share/icons/hicolor/${size}x$size/apps/velmora.png")
    [ "$got" = "PNG ${size}x$size" ] || fail "the ${size} px icon is $got"
  done
  # The installed tree as a software centre reads it: the metainfo's launchable is
  # there, and the entry starts the installed binary with the installed icon.
  desktop=$root/usr/share/applications/org.velmora.velmora.desktop
  quiet desktop-file-validate "$desktop"
  quiet appstreamcli validate-tree --pedantic --no-net "$root"
  grep -qx 'Exec=velmora' "$desktop" || fail "the entry does not start velmora"
  grep -qx 'Icon=velmora' "$desktop" || fail "the entry does not name the velmora icon"

  # The installed program's start-up. A program that never shows its window is
  # stopped after a minute, which fails the test.
  status=0
  QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" timeout 60 "$root/usr/bin/velmora" \
    >"$work/report" 2>"$work/stderr" || status=$?
  cat "$work/report"
  [ "$status" -eq 0 ] || { cat "$work/stderr"; fail "the program ended with status $status"; }
  expect() {
    grep -qxF "$1" "$work/report" || fail "the report lacks \"$1\""
  }
  expect "title: Velmora"
  expect "size: 610x279"
  expect "window-icon: drawn"
  expect "application-icon: drawn"
  expect "desktop-file: org.velmora.velmora"
  expect "font-has-chinese: yes"
  expect "button: 刷新"
  grep -q '^button-drawn-by: ' "$work/report" || fail "no report of the button's glyphs"
  ! grep -q '^button-drawn-by: .*missing' "$work/report" || fail "the button's Chinese has no glyphs"

  # The sample listing comes with the program, so that it can be tried: the
  # server and its manual page, the server's own library among the dependencies;
  # the manual page and the metainfo name the address the program reads, and the
  # server, started from the package on a free port, serves a listing there.
  for file in usr/bin/velmora-listing usr/share/man/man1/velmora-listing.1.gz; do
    [ -f "$root/$file" ] || fail "the package lacks /$file"
  done
  [[ $depends == *libcpp-httplib* ]] || fail "Depends lacks the sample server's libcpp-httplib"
  url=$(sed -n 's/^VELMORA_LISTING_BASE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
  zcat "$root/usr/share/man/man1/velmora.1.gz" | grep -qF "$url" ||
    fail "the manual page does not name the listing address $url"
  grep -qF "<code>${url#*://}</code>" "$root/usr/share/metainfo/org.velmora.velmora.metainfo.xml" ||
    fail "the metainfo does not name the listing address $url"
  [ -n "$("$root/usr/bin/velmora-listing" --pages 12 --rows 20 --print-kept)" ] ||
    fail "velmora-listing --print-kept prints no row"
  "$root/usr/bin/velmora-listing" --port 0 2>"$work/listing" &
  listing=$!
  for _ in $(seq 100); do grep -q 'http://' "$work/listing" && break; sleep 0.1; done
  served=$(grep -o 'http://[^ ]*' "$work/listing" || true)
  page=$(curl -fsS --max-time 10 "$served" || true)
  kill "$listing"
  [[ $page == *'class="gap"'* ]] || fail "velmora-listing serves no listing at '$served'"
  echo "velmora-listing served $served"
  echo "1 passed, 0 failed"
  ;;

alone)
  need cmake ninja pkg-config
  src=${2:?source dir}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT

  # A pkg-config that knows every installed module but cpp-httplib.
  mkdir "$work/pc"
  IFS=: read -ra pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
  for dir in "${pc_dirs[@]}"; do
    for pc in "$dir"/*.pc; do
      name=$(basename "$pc")
      if [ -e "$pc" ] && [ "$name" != cpp-httplib.pc ] && [ ! -e "$work/pc/$name" ]; then
        ln -s "$pc" "$work/pc/$name"
      fi
    done
  done
  export PKG_CONFIG_LIBDIR=$work/pc PKG_CONFIG_PATH=
  ! pkg-config --exists cpp-httplib || fail "cpp-httplib is still visible to pkg-config"

  # A package the program's build asks for with REQUIRED while it is disabled
  # stops the configuration.
  cmake -S "$src" -B "$work/build" -G Ninja -DVELMORA_BUILD_TOOLS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure with VELMORA_BUILD_TOOLS=OFF"; }
  # One compiler at a time: ctest runs other tests beside this one.
  cmake --build "$work/build" -j 1 >"$work/build.log" 2>&1 ||
    { tail -n 50 "$work/build.log"; fail "build with VELMORA_BUILD_TOOLS=OFF"; }
  DESTDIR=$work/root cmake --install "$work/build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "install with VELMORA_BUILD_TOOLS=OFF"; }

  program_files_in "$work/root" "the install"
  extra=$(cd "$work/root" && find . -type f | grep -vE '^\./usr/(bin/velmora|share/(applications|icons|metainfo|man|doc)/)' || true)
  [ -z "$extra" ] || fail "the install holds more than the program's files: $extra"
  for tool in tools/velmora-listing tests bench; do
    [ ! -e "$work/build/$tool" ] || fail "VELMORA_BUILD_TOOLS=OFF still builds $tool"
  done
  echo "1 passed, 0 failed"
  ;;

*)
  echo "usage: packaging_test.sh validate SOURCE_DIR | package BUILD_DIR PROBE_LIBRARY | alone SOURCE_DIR"
  exit 2
  ;;
esac
