#!/usr/bin/env bash
# Builds the Debian package and checks what it installs.
#
#   bash scripts/check-package.sh [build dir]      (default build/package)
#
# Configures a release build of the program alone in the build folder when it
# has none (an existing one is used as it is), builds the program, runs
# `cpack -G DEB`, unpacks the package with `dpkg -x` into a scratch folder and
# checks the program, desktop entry, icon and resources are there, that the
# entry opens the program's three link schemes, and that `desktop-file-validate`
# accepts it. MIVO_PACKAGE_JOBS sets the build's parallel jobs (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build/package}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" --target mivoiso ${MIVO_PACKAGE_JOBS:+-j "$MIVO_PACKAGE_JOBS"}
# The install rules may be newer than the folder's last configure.
cmake "$BUILD" >/dev/null

rm -f "$BUILD"/mivoiso_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { tail -40 "$BUILD/cpack.log"; echo "FAILED: cpack -G DEB"; exit 1; }
DEB=$(ls "$BUILD"/mivoiso_*.deb)
echo "package: $DEB"

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
dpkg -x "$DEB" "$SCRATCH"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ENTRY=$SCRATCH/usr/share/applications/mivoiso.desktop

[ -x "$SCRATCH/usr/bin/mivoiso" ] || fail "usr/bin/mivoiso is missing or not executable"
[ -x "$SCRATCH/usr/libexec/mivoiso/mivoiso-program" ] || fail "usr/libexec/mivoiso/mivoiso-program is missing or not executable"
for f in usr/share/applications/mivoiso.desktop \
         usr/share/icons/hicolor/scalable/apps/mivoiso.svg \
         usr/share/mivoiso/allOscCommands.csv \
         usr/share/mivoiso/scenarios/example-scenario.json \
         usr/share/mivoiso/scenarios/first-run.json; do
  [ -s "$SCRATCH/$f" ] || fail "$f is missing or empty"
done
if [ -f "$ENTRY" ]; then
  grep -qx 'Exec=mivoiso %u' "$ENTRY" || fail "the entry does not start mivoiso with the link (Exec=mivoiso %u)"
  grep -qx 'Icon=mivoiso' "$ENTRY" || fail "the entry names no icon mivoiso"
  for scheme in mivoisov3 mivooscv5 mivomtg; do
    grep -q "^MimeType=.*x-scheme-handler/$scheme;" "$ENTRY" || fail "the entry does not open $scheme: links"
  done
  desktop-file-validate "$ENTRY" || fail "desktop-file-validate refuses the entry"
  # What the desktop makes of the entry: each scheme opens with the program.
  update-desktop-database "$(dirname "$ENTRY")"
  for scheme in mivoisov3 mivooscv5 mivomtg; do
    grep -qx "x-scheme-handler/$scheme=mivoiso.desktop;" "$(dirname "$ENTRY")/mimeinfo.cache" ||
      fail "the desktop's database does not open $scheme: links with mivoiso.desktop"
  done
fi
# The package says what it needs, and tells the desktop of the entry.
dpkg-deb -f "$DEB" Depends | grep -q libqt6widgets || fail "the package does not depend on the Qt libraries"
dpkg-deb -I "$DEB" postinst >/dev/null 2>&1 || fail "the package has no postinst"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)"
  exit 1
fi
echo "package check: $(basename "$DEB") installs the program, its entry, icon and resources"
