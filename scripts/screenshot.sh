#!/usr/bin/env bash
# Runs the program on a virtual X display (Xvfb) and saves a screenshot of
# the control window, as a new user sees it at 1350 x 700.
#
#   bash scripts/screenshot.sh [output.png] [program arguments...]
#
# Environment: MIVO_BUILD_DIR (default build/release, built when missing),
# MIVO_SCREENSHOT_DELAY_MS (default 6000: time for the simulated sign-in).
# MIVO_SCREENSHOT_SETTINGS_PAGE=<0..8> photographs that settings page (5 is
# "NDI and SRT", 3 video loss) through the program's own hook;
# MIVO_SCREENSHOT_TAB=<0..3> photographs that tab (3 is Participants).
# MIVO_SCREENSHOT_SIZE=<width>x<height> (with a settings page) opens the
# settings window at that size, on a screen at least that large.
# Uses ImageMagick's `import` of the whole X screen when it is installed,
# otherwise the program's own MIVO_SCREENSHOT hook.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${MIVO_BUILD_DIR:-build/release}
OUT=${1:-$BUILD/artifacts/control-window-xvfb.png}
[ $# -gt 0 ] && shift
DELAY_MS=${MIVO_SCREENSHOT_DELAY_MS:-6000}

if [ ! -x "$BUILD/src/app/mivoiso" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target mivoiso
fi
mkdir -p "$(dirname "$OUT")"
OUT=$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")
PROGRAM=$(cd "$BUILD/src/app" && pwd)/mivoiso

# A private home, so the run is a new user's (no stored sign-in, no settings).
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
export XDG_CONFIG_HOME=$HOME_DIR/config XDG_DATA_HOME=$HOME_DIR/data XDG_CACHE_HOME=$HOME_DIR/cache
unset QT_QPA_PLATFORM
# Sanitizer builds: system libraries leak at exit; that is not what this script checks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

SCREEN_W=1600 SCREEN_H=900
if [[ "${MIVO_SCREENSHOT_SIZE:-}" =~ ^([0-9]+)x([0-9]+)$ ]]; then
  SCREEN_W=$(( BASH_REMATCH[1] > SCREEN_W ? BASH_REMATCH[1] : SCREEN_W ))
  SCREEN_H=$(( BASH_REMATCH[2] > SCREEN_H ? BASH_REMATCH[2] : SCREEN_H ))
elif [ -n "${MIVO_SCREENSHOT_SIZE:-}" ]; then
  echo "screenshot.sh: MIVO_SCREENSHOT_SIZE must read <width>x<height>, not '$MIVO_SCREENSHOT_SIZE'" >&2
  exit 2
fi
SCREEN="-screen 0 ${SCREEN_W}x${SCREEN_H}x24"
if command -v import >/dev/null 2>&1 && [ -z "${MIVO_SCREENSHOT_SETTINGS_PAGE:-}" ] && [ -z "${MIVO_SCREENSHOT_TAB:-}" ]; then
  xvfb-run -a -s "$SCREEN" bash -c '
    "$1" "${@:4}" & pid=$!
    sleep "$2"
    import -window root "$3"
    kill "$pid"; wait "$pid" || true' _ "$PROGRAM" "$(awk "BEGIN{print $DELAY_MS/1000}")" "$OUT" "$@"
else
  MIVO_SCREENSHOT="$OUT" MIVO_SCREENSHOT_DELAY_MS="$DELAY_MS" MIVO_SCREENSHOT_QUIT=1 \
    timeout 120 xvfb-run -a -s "$SCREEN" "$PROGRAM" "$@"
fi
[ -s "$OUT" ] || { echo "screenshot.sh: no screenshot was written" >&2; exit 1; }
echo "screenshot: $OUT"
