#!/usr/bin/env bash
# Checks the Debian package that `scripts/package` built, without installing it:
#   tests/package/check_deb.sh [build-dir]        (default: build-package)
# It lists the contents and fails when the package holds anything but the program,
# its icons and its desktop entry, when the binary carries debug information or a
# path of the build machine, when a dependency is a development package, or when
# the package, the Windows version record and the program disagree on the version.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build-package}" && pwd)"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

shopt -s nullglob
debs=("$build"/kvale_*.deb)
ddebs=("$build"/kvale-dbgsym_*.ddeb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: expected one kvale_*.deb in $build, found ${#debs[@]}" >&2
  exit 1
fi
deb="${debs[0]}"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "FAIL: no project version in $build/CMakeCache.txt" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"

echo "-- $(basename "$deb") ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Package Version Architecture Installed-Size Depends Recommends
echo "-- contents"
dpkg-deb -c "$deb" | awk '{print $1, $3, $6}'

# Identity and version: one version, from project(), everywhere it is shown.
[ "$(dpkg-deb -f "$deb" Package)" = kvale ] || fail "package name is not kvale"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "package version $(dpkg-deb -f "$deb" Version) is not the project version $version"
[ "$(basename "$deb")" = "kvale_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ] ||
  fail "file name $(basename "$deb") does not carry version $version"
IFS=. read -r major minor patch <<<"$version"
rc="$build/generated/kvale.rc"
grep -q "VALUE \"ProductVersion\", \"$version\"" "$rc" || fail "$rc does not show ProductVersion $version"
grep -q "^FILEVERSION $major,$minor,$patch,0\$" "$rc" || fail "$rc does not show FILEVERSION $major,$minor,$patch,0"
grep -q "projectVersion = \"$version\"" "$build/generated/kvale_version.h" ||
  fail "the generated version header does not say $version"

# The description says what the program is, beyond the one-line summary.
description="$(dpkg-deb -f "$deb" Description)"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the description has no long text"
grep -q "K-Vale" <<<"$description" || fail "the description does not name K-Vale"

# Dependencies: runtime libraries read off the binary, never a development package.
depends="$(dpkg-deb -f "$deb" Depends)"
for wanted in libqt6widgets6 libqt6gui6 libqt6core6 libsqlite3-0 libhpdf; do
  grep -q "\b$wanted" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done
tr ',|' '\n' <<<"$depends, $(dpkg-deb -f "$deb" Recommends)" | sed 's/^ *//; s/ .*//' | while read -r name; do
  case "$name" in
  *-dev | *-dev-* | *-dbg | *-dbgsym | *-tools) echo "FAIL: development dependency $name" >&2; exit 1 ;;
  esac
done || failures=$((failures + 1))

# Exactly the program, its icons in the hicolor theme and its desktop entry.
expected="$work/expected"
{
  echo "./usr/bin/kvale"
  echo "./usr/share/applications/com.kvale.backtester.desktop"
  for size in 16 24 32 48 64 256; do
    echo "./usr/share/icons/hicolor/${size}x${size}/apps/com.kvale.backtester.png"
  done
} | sort >"$expected"
(cd "$work/root" && find . -type f -o -type l) | sort >"$work/actual"
if ! diff -u "$expected" "$work/actual" >"$work/diff"; then
  fail "the package contents differ from the program, icons and desktop entry:"
  sed -n '3,$p' "$work/diff" | grep '^[-+]' >&2 || true
fi
if grep -E '/(tests?|bench|fuzz)[/_]|(^|/)(tst|bench|fuzz)_|core_tests|check_layers' "$work/actual" >&2; then
  fail "test, benchmark or fuzz files in the package"
fi
if find "$work/root" -type d ! -perm 755 -printf 'directory mode %m: %P\n' | grep . >&2; then
  fail "directories above are not rwxr-xr-x"
fi

for size in 16 24 32 48 64 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/com.kvale.backtester.png"
  [ -f "$icon" ] || continue
  file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "icon for ${size}x${size} is $(file -b "$icon")"
done

entry="$work/root/usr/share/applications/com.kvale.backtester.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
  grep -qx 'Exec=kvale.*' "$entry" || fail "the desktop entry does not start kvale"
  grep -qx 'Icon=com.kvale.backtester' "$entry" || fail "the desktop entry does not name the shipped icon"
  grep -Eqx 'Categories=([A-Za-z-]+;)*Office;([A-Za-z-]+;)*' "$entry" || fail "the desktop entry is not in the Office menu"
  grep -Eqx 'Categories=.*Finance;.*' "$entry" || fail "the desktop entry is not in the Finance category"
fi

# The binary: stripped, linked against system libraries only, debug symbols apart.
binary="$work/root/usr/bin/kvale"
if [ -f "$binary" ]; then
  [ -x "$binary" ] || fail "the binary is not executable"
  grep -qaF -- "$version" "$binary" || fail "the program does not carry version $version"
  file -b "$binary" | grep -q ', stripped' || fail "the binary is not stripped: $(file -b "$binary")"
  if readelf -S -W "$binary" | grep -q '\.debug_'; then fail "the binary carries debug sections"; fi
  if readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH'; then fail "the binary has a run path"; fi
  build_id="$(readelf -n "$binary" | sed -n 's/.*Build ID: //p')"
  if [ ${#ddebs[@]} -ne 1 ]; then
    fail "expected one kvale-dbgsym_*.ddeb beside the package, found ${#ddebs[@]}"
  elif ! dpkg-deb -c "${ddebs[0]}" | grep -q "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug\$"; then
    fail "the debug-symbol package holds no symbols for build id $build_id"
  fi
fi

# Nothing may point back into the machine that built it.
if grep -rlF -- "$root" "$work/root" "$work/control" >&2; then
  fail "files above contain the build path $root"
fi

size="$(stat -c %s "$deb")"
[ "$size" -lt $((8 * 1024 * 1024)) ] || fail "the package is $size bytes, more than 8 MiB"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)" >&2
  exit 1
fi
echo "package check passed: $(basename "$deb"), $size bytes"
