#!/usr/bin/env bash
# Builds the libraries the Windows build links, static and 32-bit, from Debian's
# source packages of the very versions the Linux build uses:
#   PCRE2 (16-bit, JIT) and libcurl (HTTP and HTTPS only, over Schannel),
# and fetches cpp-httplib's whole header (Debian's -dev package installs a split
# one whose implementation lives in its shared library).
#
#   tools/win32-deps.sh PREFIX
#
# The sources are fetched with `apt-get source` through a source list, package
# lists and a cache of our own under PREFIX/apt, made from the system's apt
# configuration (its deb lines as deb-src lines): the system's own lists and
# configuration are left as they are. Everything is installed into PREFIX and
# rebuilt only when this script or one of the versions changes (PREFIX/.stamp).
set -euo pipefail

prefix=$(realpath -m "${1:?usage: win32-deps.sh PREFIX}")
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../cmake/toolchain-i686-w64-mingw32.cmake"
jobs=${JOBS:-2}

# Source package and version behind each binary package the Linux build uses.
source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}
pcre2=$(source_of libpcre2-dev)
curl=$(source_of libcurl4-openssl-dev)
httplib=$(source_of libcpp-httplib-dev)

stamp="$(sha256sum "$0" "$toolchain" | cut -c1-64 | tr '\n' ' ') $pcre2 $curl $httplib"
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  exit 0
fi

rm -rf "$prefix"
mkdir -p "$prefix"
work="$prefix/work"
apt="$prefix/apt"
mkdir -p "$work" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
start=$(date +%s)

# deb-src lines for every deb source the system has, in either format.
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) {
            opt = signed != "" ? "[signed-by=" signed "] " : ""
            print "deb-src " opt u[i] " " s[j] " " comps
          }
        }
        types = uris = suites = comps = signed = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "Types") types = $0
        else if (key == "URIs") uris = $0
        else if (key == "Suites") suites = $0
        else if (key == "Components") comps = $0
        else if (key == "Signed-By") signed = $0
        else if (key == "Enabled" && $0 == "no") types = ""
      }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
  done
} | sort -u >"$apt/sources.list"
if [ ! -s "$apt/sources.list" ]; then
  echo "win32-deps: the system's apt configuration has no deb source to read" >&2
  exit 1
fi

aptopts=(
  -o "Dir::Etc::SourceList=$apt/sources.list"
  -o "Dir::Etc::SourceParts=$apt/parts"
  -o "Dir::State::Lists=$apt/lists"
  -o "Dir::Cache=$apt/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=$(id -un)"
)
echo "win32-deps: fetching the sources of $pcre2 $curl $httplib"
apt-get -qq "${aptopts[@]}" update
# The exact version first; should the archive no longer hold its files, the
# newest other Debian revision of the same upstream version, said aloud.
fetch_source() {
  local name=${1%%=*} version=${1#*=} candidate
  (cd "$work" && apt-get -qq "${aptopts[@]}" source --only-source "$1" >/dev/null 2>&1) && return
  for candidate in $(apt-cache "${aptopts[@]}" showsrc "$name" | sed -n 's/^Version: //p' |
    grep -F "${version%-*}-" | sort -ru -V); do
    [ "$candidate" = "$version" ] && continue
    if (cd "$work" && apt-get -qq "${aptopts[@]}" source --only-source "$name=$candidate" >/dev/null 2>&1); then
      echo "win32-deps: $name $version cannot be fetched; built $candidate instead" >&2
      return
    fi
  done
  echo "win32-deps: no source of $name $version" >&2
  return 1
}
for package in "$pcre2" "$curl" "$httplib"; do fetch_source "$package"; done
fetched=$(date +%s)

cmake_cross() {
  cmake -S "$1" -B "$2" -G Ninja -Wno-dev --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "${@:3}" >/dev/null
  cmake --build "$2" -j "$jobs" >/dev/null
  cmake --install "$2" >/dev/null
}

echo "win32-deps: building PCRE2"
cmake_cross "$(echo "$work"/pcre2-*/)" "$work/build-pcre2" \
  -DPCRE2_BUILD_PCRE2_8=OFF -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_SUPPORT_JIT=ON \
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
  -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF
pcre2_done=$(date +%s)

echo "win32-deps: building libcurl"
cmake_cross "$(echo "$work"/curl-*/)" "$work/build-curl" \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
  -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none -DENABLE_THREADED_RESOLVER=ON
curl_done=$(date +%s)

mkdir -p "$prefix/include"
cp "$(echo "$work"/cpp-httplib-*/)httplib.h" "$prefix/include/httplib.h"

sizes=$(du -sh "$work/build-pcre2" "$work/build-curl" | awk '{print $2 ": " $1}' | tr '\n' ';')
rm -rf "$work" "$apt/cache" "$apt/lists"
echo "win32-deps: fetch $((fetched - start)) s, PCRE2 $((pcre2_done - fetched)) s," \
  "libcurl $((curl_done - pcre2_done)) s; build trees $sizes prefix $(du -sh "$prefix" | cut -f1)"
echo "$stamp" >"$prefix/.stamp"
