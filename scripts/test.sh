#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; fuzzes the OSC decoder; builds and runs the threading tests
# under ThreadSanitizer. Extra arguments go to the main ctest run (for example -R core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The test builds take about 9 GB and ccache up to 5 GB more; a full disk fails a link or a recording
# test far from the cause.
df -Pk . | awk 'NR == 2 { printf "Free disk for the builds: %.1f GB\n", $4 / 1048576 }'
# ccache (when present) may reuse objects from another checkout of the same tree.
# Its check on headers changed after a compile began stays on (no include_file_mtime or
# include_file_ctime sloppiness): without it, a header edited during a compile can
# leave an object filed under the wrong content. It costs nothing otherwise: a header
# written before the compile starts, even in the same second, passes the check.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
# On a new machine CTest has no figures of its own yet: the long tests'
# figures (seconds from a full run) make it start those first, so that a
# parallel run does not end on one long test alone.
seed_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    awk '!/^#/ && NF == 2 { print $1, 1, $2 }' "$2" >"$costs"
  fi
}
# Each tree's build time is printed, so a slow step shows in CI's output.
timed() {
  local label=$1 start=$SECONDS
  shift
  "$@"
  echo "Built $label in $((SECONDS - start)) s"
}
# The two sanitizer trees are compiled by clang: with the same checks it
# compiles this code in about half the time GCC takes, which is most of this
# command's time on a small machine. The release program stays with GCC.
sanitizer_compilers=()
if command -v clang++-16 >/dev/null; then
  sanitizer_compilers=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
fi
# A tree configured by another compiler starts afresh: on such a switch CMake
# drops its cache and with it every option given below, which would build
# the tests without their sanitizers.
start_afresh_if_compiler_changed() {
  local cache=$1/CMakeCache.txt want used
  want=$(command -v clang++-16 || true)
  [ -n "$want" ] && [ -f "$cache" ] || return 0
  used=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
  if [ "$used" != clang++-16 ] && [ "$used" != "$want" ]; then
    echo "$1: configured by another compiler ($used), configuring afresh"
    rm -rf "$cache" "$1/CMakeFiles"
  fi
}
start_afresh_if_compiler_changed build/test
start_afresh_if_compiler_changed build/tsan
# The sanitizer tree builds the tests and, compiled only (they are measured in
# an optimised build), the benchmarks, so that neither can rot. No precompiled
# header: each target would keep its own copy (about 160 MB with sanitizers).
cmake -S . -B build/test -G Ninja "${sanitizer_compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DMIVO_SANITIZE=ON \
  -DMIVO_BUILD_TESTS=ON -DMIVO_BUILD_BENCH=ON -DMIVO_PCH=OFF >/dev/null
timed "the sanitizer tree (tests and benchmarks)" cmake --build build/test
# The optimised program that scripts/run.sh starts (same build folder and
# options), so a release-only compiler complaint fails here and not at the
# operator's machine.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_BENCH=OFF >/dev/null
timed "the release program" cmake --build build/release --target mivoiso
# The Debian package made from that build: its files, the desktop entry and
# the three link schemes it registers.
bash scripts/check-package.sh build/release
# Fuzzing (clang, libFuzzer): the OSC packet decoder and dispatcher for a bounded time,
# before the suite so that CTest's summary stays the last word.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMIVO_SANITIZE=ON -DMIVO_BUILD_FUZZ=ON -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
timed "the fuzzer" cmake --build build/fuzz --target fuzz_osc_packet
mkdir -p build/fuzz/corpus/osc
if ! build/fuzz/fuzz/fuzz_osc_packet -max_total_time=20 -artifact_prefix=build/fuzz/ build/fuzz/corpus/osc fuzz/corpus/osc \
  >build/fuzz/fuzz_osc_packet.log 2>&1; then
  tail -60 build/fuzz/fuzz_osc_packet.log
  exit 1
fi
grep -E '^Done [0-9]+ runs' build/fuzz/fuzz_osc_packet.log | sed 's/^/OSC packet fuzzing: /'
export QT_QPA_PLATFORM=offscreen
# ThreadSanitizer: the tests marked TSAN in their CMakeLists (real-time, SDK layer,
# output library, media), built on their own and run before the suite, for the same reason.
cmake -S . -B build/tsan -G Ninja "${sanitizer_compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DMIVO_TSAN=ON -DMIVO_BUILD_TESTS=ON -DMIVO_BUILD_BENCH=OFF \
  -DMIVO_PCH=OFF >/dev/null
timed "the ThreadSanitizer tests" cmake --build build/tsan --target tsan_tests
seed_costs build/tsan tests/test-costs-tsan.txt
# A test that misses a timing under load gets more tries, as in the suite below;
# a race report fails the run even when a later try passed.
tsan_ok=1
bash scripts/run-ctest.sh --test-dir build/tsan --output-on-failure -j "$(nproc)" >build/tsan/ctest.log 2>&1 || tsan_ok=0
grep -q 'WARNING: ThreadSanitizer' build/tsan/ctest.log && tsan_ok=0
if [ "$tsan_ok" = 0 ]; then
  awk '/WARNING: ThreadSanitizer/{n++} n==1' build/tsan/ctest.log | head -80 # the first report, if any
  tail -30 build/tsan/ctest.log
  # What each failed case said, so that CI's excerpt shows why.
  grep -E -A8 '^[^ ]+:[0-9]+: Failure$' build/tsan/ctest.log | head -60
  echo "ThreadSanitizer: tests failed (full output in build/tsan/ctest.log)"
  exit 1
fi
grep -E '^Flaky|tests passed' build/tsan/ctest.log | sed 's/^/ThreadSanitizer: /'
seed_costs build/test tests/test-costs.txt
# A test that fails under load is run again (at most three tries in all); a real fault fails every try,
# and one that passed only on a retry is named before CTest's summary.
# On a machine of up to four cores, two tests a core: one a core leaves them idle while the
# end-to-end tests wait on a program, a display or the sound server (on two cores: 77 % busy
# at two tests, 96 % at four, the long tests 10 % sooner).
suite_jobs=$(nproc)
[ "$suite_jobs" -le 4 ] && suite_jobs=$((suite_jobs * 2))
bash scripts/run-ctest.sh --test-dir build/test --output-on-failure -j "$suite_jobs" "$@"
