#!/usr/bin/env bash
# Builds an optimised release and starts the program. Extra arguments go to
# the program (for example --headless or --scenario FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target mivoiso
exec build/release/src/app/mivoiso "$@"
