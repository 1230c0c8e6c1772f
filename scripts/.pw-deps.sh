#!/usr/bin/env bash
# Builds K-Vale for 64-bit Windows on this Debian machine, from Debian's archive alone,
# into build-windows/:
#   kvale-<version>-win64.zip       the program, the DLLs and plugins it loads, the MinGW runtime
#   kvale-<version>-setup.exe       an installer (per user or per machine) of the same files
#
# The libraries it links (qtbase, SQLite, zlib, libpng, libharu; GoogleTest for the
# tests) are built from Debian's source packages with the MinGW-w64 cross compiler and
# kept in a cache outside the checkout, one folder per Qt and compiler version:
#   ${KVALE_WINDOWS_CACHE:-/var/cache/kvale-windows}/qt-<qt>-mingw-gcc-<gcc>/
# (~/.cache/kvale-windows when /var/cache is not writable). A second run builds
# K-Vale alone. Every library build runs under nice, so that the machine stays usable.
#
#   scripts/package-windows            everything
#   scripts/package-windows --deps     only the cached libraries; prints their folder
#   scripts/package-windows --program  the libraries and build-windows/ (no zip, no installer)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-all}"
case "$mode" in
  all | --deps | --program) ;;
  *)
    echo "usage: scripts/package-windows [--deps | --program]" >&2
    exit 2
    ;;
esac
started="$(date +%s)"
jobs="$(nproc 2>/dev/null || echo 2)"
nice_cmd=(nice -n "${KVALE_WINDOWS_NICE:-19}")
triple=x86_64-w64-mingw32

say() { echo "== $* ==" >&2; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# --- tools ------------------------------------------------------------------------
"$root/scripts/setup"
tools=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  nsis wine64 wine tcl zip dpkg-dev xz-utils perl
)
missing=()
for p in "${tools[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Source packages come from the same mirror as the binary ones: a deb-src line beside
# the deb line of the main archive, added once.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  say "adding the archive's source packages to apt"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
    'Suites: bookworm bookworm-updates' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/kvale-deb-src.sources >/dev/null
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# --- the cache folder ----------------------------------------------------------------
# The host's Qt tools (moc, rcc, uic) must be of the very version built for Windows.
qt_deb="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
qt_version="${qt_deb%%+*}"
qt_version="${qt_version#*:}"
gcc_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix | tr '+~:' '__.')"
cache="${KVALE_WINDOWS_CACHE:-}"
if [ -z "$cache" ]; then
  if mkdir -p /var/cache/kvale-windows 2>/dev/null && [ -w /var/cache/kvale-windows ]; then
    cache=/var/cache/kvale-windows
  else
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/kvale-windows"
  fi
fi
prefix="$cache/qt-$qt_version-mingw-gcc-$gcc_version"
sources="$cache/src"
mkdir -p "$prefix/stamps" "$prefix/build" "$sources"
export KVALE_WINDOWS_PREFIX="$prefix"
# The libraries are built with a copy of the toolchain file kept beside them, so that
# the cache does not depend on where (or whether) a checkout stands.
toolchain="$prefix/toolchain.cmake"
cmp -s "$root/cmake/mingw-w64-x86_64.cmake" "$toolchain" ||
  cp "$root/cmake/mingw-w64-x86_64.cmake" "$toolchain"

# The Debian version of a source package, which names its stamp.
source_version() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Fetches a source package (once) and unpacks it with Debian's patches applied; echoes
# the folder. A package whose Debian part the mirror cannot serve is unpacked from its
# original tarball alone.
fetch_source() {
  local package="$1" version="$2" dsc folder
  local upstream="${version%-*}"
  upstream="${upstream#*:}"
  folder="$sources/${3:-$package-${version#*:}}"
  if [ ! -d "$folder" ]; then
    (cd "$sources" && apt-get source -q --download-only "$package=$version" >&2) || true
    dsc="$sources/${package}_${upstream}-${version##*-}.dsc"
    if [ -f "$dsc" ] && (cd "$sources" && dpkg-source -q -x "$dsc" "$folder.tmp" >&2); then
      mv "$folder.tmp" "$folder"
    else
      local orig
      orig="$(ls "$sources/${package}_${upstream}".orig.tar.* 2>/dev/null | grep -v -- '-www' | head -n 1)"
      if [ -z "$orig" ]; then
        echo "could not fetch the source of $package $version" >&2
        exit 1
      fi
      echo "note: $package's Debian patches are not available; building its original source" >&2
      rm -rf "$folder.tmp" && mkdir -p "$folder.tmp"
      tar -xf "$orig" -C "$folder.tmp" --strip-components=1
      mv "$folder.tmp" "$folder"
    fi
  fi
  echo "$folder"
}

# True when the library `name` of `version` is already in the prefix.
built() { [ -f "$prefix/stamps/$1-$2" ]; }
stamp() { touch "$prefix/stamps/$1-$2"; }

cmake_cross=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DKVALE_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
)

build_qtbase() {
  local version src
  version="$(source_version qt6-base)"
  built qtbase "$version" && return
  say "qtbase $version for Windows (the long one: about an hour on two cores)"
  src="$(fetch_source qt6-base "$version" "qtbase-$qt_version")"
  # Only what the program uses: Core, Gui and Widgets, the windows platform plugin and
  # the windowsvista style; the image and text libraries Qt carries inside itself.
  "${nice_cmd[@]}" cmake -S "$src" -B "$prefix/build/qtbase" "${cmake_cross[@]}" \
    -DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF >"$prefix/build/qtbase-configure.log" ||
    { tail -n 40 "$prefix/build/qtbase-configure.log" >&2; exit 1; }
  "${nice_cmd[@]}" cmake --build "$prefix/build/qtbase" --parallel "$jobs"
  cmake --install "$prefix/build/qtbase" --strip >/dev/null
  stamp qtbase "$version"
}

build_zlib() {
  local version src
  version="$(source_version zlib)"
  built zlib "$version" && return
  say "zlib $version"
  src="$(fetch_source zlib "$version")"
  local build="$prefix/build/zlib" part
  rm -rf "$build" && mkdir -p "$build" "$prefix/lib" "$prefix/include"
  # A static library of the plain sources: the Debian tarball carries no Windows makefile.
  for part in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
    inflate inftrees trees uncompr zutil; do
    "${nice_cmd[@]}" "$triple-gcc-posix" -O2 -c "$src/$part.c" -o "$build/$part.o"
  done
  rm -f "$prefix/lib/libz.a"
  "$triple-ar" rcs "$prefix/lib/libz.a" "$build"/*.o
  install -m 644 "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  stamp zlib "$version"
}

build_libpng() {
  local version src
  version="$(source_version libpng1.6)"
  built libpng "$version" && return
  say "libpng $version"
  src="$(fetch_source libpng1.6 "$version")"
  "${nice_cmd[@]}" cmake -S "$src" -B "$prefix/build/libpng" "${cmake_cross[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
    -DZLIB_ROOT="$prefix" >/dev/null
  "${nice_cmd[@]}" cmake --build "$prefix/build/libpng" --parallel "$jobs" >/dev/null
  cmake --install "$prefix/build/libpng" >/dev/null
  stamp libpng "$version"
}

build_libharu() {
  local version src
  version="$(source_version libharu)"
  built libharu "$version" && return
  say "libharu $version"
  src="$(fetch_source libharu "$version")"
  "${nice_cmd[@]}" cmake -S "$src" -B "$prefix/build/libharu" "${cmake_cross[@]}" \
    -DLIBHPDF_SHARED=OFF -DLIBHPDF_STATIC=ON -DLIBHPDF_EXAMPLES=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -DZLIB_ROOT="$prefix" -DPNG_ROOT="$prefix" >/dev/null
  "${nice_cmd[@]}" cmake --build "$prefix/build/libharu" --parallel "$jobs" >/dev/null
  cmake --install "$prefix/build/libharu" >/dev/null
  # Its static library is called libhpdfs; the program links by the plain name, and the
  # link line must bring the compression and image libraries it calls.
  local lib
  lib="$(find "$prefix/lib" -maxdepth 1 -name 'libhpdfs*.a' | head -n 1)"
  if [ -n "$lib" ]; then
    "$triple-ar" -M <<MRI
create $prefix/lib/libhpdf.a
addlib $lib
addlib $prefix/lib/libpng16.a
addlib $prefix/lib/libz.a
save
end
MRI
  fi
  stamp libharu "$version"
}

build_sqlite() {
  local version src build
  version="$(source_version sqlite3)"
  built sqlite "$version" && return
  say "SQLite $version"
  src="$(fetch_source sqlite3 "$version")"
  build="$prefix/build/sqlite"
  rm -rf "$build" && mkdir -p "$build"
  # The one-file form of the library is generated by host tools from the full tree.
  (cd "$build" && "${nice_cmd[@]}" "$src/configure" -q >/dev/null &&
    "${nice_cmd[@]}" make -s sqlite3.c >/dev/null)
  # The compile-time options of Debian's own build, so that the store behaves alike.
  "${nice_cmd[@]}" "$triple-gcc-posix" -O2 -fno-strict-aliasing -c "$build/sqlite3.c" \
    -o "$build/sqlite3.o" -DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY \
    -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 \
    -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 \
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION \
    -DSQLITE_DEFAULT_FOREIGN_KEYS=0
  mkdir -p "$prefix/lib" "$prefix/include"
  rm -f "$prefix/lib/libsqlite3.a"
  "$triple-ar" rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.o"
  install -m 644 "$build/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
    install -m 644 "$build/sqlite3.h" "$prefix/include/"
  stamp sqlite "$version"
}

install_json() {
  # Headers only: the host's copy serves unchanged.
  local version
  version="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
  built nlohmann-json "$version" && return
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -a /usr/include/nlohmann "$prefix/include/"
  rm -rf "$prefix/share/cmake/nlohmann_json"
  cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  stamp nlohmann-json "$version"
}

build_googletest() {
  local version src
  version="$(source_version googletest)"
  built googletest "$version" && return
  say "GoogleTest $version"
  src="$(fetch_source googletest "$version")"
  "${nice_cmd[@]}" cmake -S "$src" -B "$prefix/build/googletest" "${cmake_cross[@]}" \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  "${nice_cmd[@]}" cmake --build "$prefix/build/googletest" --parallel "$jobs" >/dev/null
  cmake --install "$prefix/build/googletest" >/dev/null
  stamp googletest "$version"
}

build_zlib
build_libpng
build_libharu
build_sqlite
install_json
build_googletest
exit 0

if [ "$mode" = --deps ]; then
  echo "$prefix"
  exit 0
fi

# --- the program ---------------------------------------------------------------------
cd "$root"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time="$(git log -1 --format=%ct 2>/dev/null)"; then
  export SOURCE_DATE_EPOCH="$commit_time"
fi
say "K-Vale for Windows"
cmake --preset windows >/dev/null
"${nice_cmd[@]}" cmake --build --preset windows -j "$jobs"
if [ "$mode" = --program ]; then
  exit 0
fi

out="$root/build-windows"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")"
stage="$out/stage/kvale-$version"
rm -rf "$out/stage" && mkdir -p "$stage"
cp "$out/kvale.exe" "$stage/"
"$triple-strip" "$stage/kvale.exe"

# Plugins are loaded by name, not linked: the platform integration and the native style.
mkdir -p "$stage/platforms" "$stage/styles"
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/qwindowsvista.dll" "$stage/styles/"

# Exactly the DLLs that the program and its plugins link, found among Qt's and the
# compiler's; system DLLs of Windows are left out by not being found there.
dll_dirs=("$prefix/bin" "$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")"
  "/usr/$triple/lib")
declare -A seen=()
queue=("$stage/kvale.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvista.dll")
while [ ${#queue[@]} -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r dll; do
    key="${dll,,}"
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for dir in "${dll_dirs[@]}"; do
      found="$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)"
      if [ -n "$found" ]; then
        cp "$found" "$stage/"
        queue+=("$stage/$(basename "$found")")
        break
      fi
    done
  done < <("$triple-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

zip_file="$out/kvale-$version-win64.zip"
setup_file="$out/kvale-$version-setup.exe"
rm -f "$zip_file" "$setup_file"
(cd "$out/stage" && TZ=UTC find "kvale-$version" -exec touch -d "@${SOURCE_DATE_EPOCH:-0}" {} + &&
  zip -qrX9 "$zip_file" "kvale-$version")

say "installer"
# The exact file list, for the installer to copy and the uninstaller to remove.
{
  while read -r dir; do
    echo "SetOutPath \"\$INSTDIR${dir//\//\\}\""
    find "$stage$dir" -maxdepth 1 -type f | sort | sed 's/.*/File "&"/'
  done < <(cd "$stage" && find . -type d | sed 's|^\.||' | sort)
  echo 'SetOutPath "$INSTDIR"'
} >"$stage.files.nsh"
{
  (cd "$stage" && find . -type f | sed 's|^\./||' | sort) |
    sed 's|/|\\|g; s/.*/Delete "$INSTDIR\\&"/'
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) |
    sed 's|/|\\|g; s/.*/RMDir "$INSTDIR\\&"/'
} >"$stage.remove.nsh"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" \
  -DVERSION_MAJOR="${version%%.*}" -DSTAGE="$stage" -DOUTFILE="$setup_file" \
  -DICON="$root/resources/icons/kvale.ico" "$root/packaging/windows/kvale.nsi"

seconds=$(($(date +%s) - started))
echo "Windows build done in $((seconds / 60)) min $((seconds % 60)) s"
echo "  files:     $(cd "$stage" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"
printf '  %-42s %8s KiB\n' "$(basename "$zip_file")" "$(($(stat -c %s "$zip_file") / 1024))"
printf '  %-42s %8s KiB\n' "$(basename "$setup_file")" "$(($(stat -c %s "$setup_file") / 1024))"
echo "  libraries: $prefix"
