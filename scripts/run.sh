#!/usr/bin/env bash
# Builds an optimised release and starts the program. Extra arguments go to
# the program (for example --headless or --scenario FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ ! -x build/release/src/app/mivoiso-program ]; then
  # The release program took 1,085 s on two cores with an empty compiler cache
  # (about 2,200 CPU-seconds), and the work divides well over more cores.
  cores=$(nproc)
  minutes=$(( (2200 / cores + 59) / 60 + 1 ))
  echo "First build of the program: up to about $minutes minutes on this machine's $cores cores (less with a warm compiler cache)."
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target mivoiso
exec build/release/src/app/mivoiso "$@"
