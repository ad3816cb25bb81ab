#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Extra arguments go to ctest (for example -R core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# ccache (when present) may reuse objects from another checkout of the same tree.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIVO_SANITIZE=ON -DMIVO_BUILD_TESTS=ON -DMIVO_BUILD_BENCH=ON \
  -DMIVO_PCH=ON >/dev/null
cmake --build build/test
# Fuzzing (clang, libFuzzer): the OSC packet decoder and dispatcher for a bounded time,
# before the suite so that CTest's summary stays the last word.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMIVO_SANITIZE=ON -DMIVO_BUILD_FUZZ=ON -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build/fuzz --target fuzz_osc_packet
mkdir -p build/fuzz/corpus/osc
if ! build/fuzz/fuzz/fuzz_osc_packet -max_total_time=20 -artifact_prefix=build/fuzz/ build/fuzz/corpus/osc fuzz/corpus/osc \
  >build/fuzz/fuzz_osc_packet.log 2>&1; then
  tail -60 build/fuzz/fuzz_osc_packet.log
  exit 1
fi
grep -E '^Done [0-9]+ runs' build/fuzz/fuzz_osc_packet.log | sed 's/^/OSC packet fuzzing: /'
export QT_QPA_PLATFORM=offscreen
# A test that fails under load is run again (at most three tries in all); a real fault fails every try,
# and one that passed only on a retry is named before CTest's summary.
bash scripts/run-ctest.sh --test-dir build/test --output-on-failure -j "$(nproc)" "$@"
