#!/usr/bin/env bash
# run-ctest.sh on a project of four tests: one passes at once, one fails its
# first try, one times out on its first try, one always fails. The two that
# passed on a retry are named on the line before CTest's summary, the one that
# never passed is not, CTest's closing lines stay last and its status is kept.
set -euo pipefail
runner="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(retries NONE)
enable_testing()
add_test(NAME Suite.Steady COMMAND true)
add_test(NAME Suite.FailsFirst COMMAND sh -c "test -e $work/first || { touch $work/first; echo broken once; exit 1; }")
add_test(NAME Suite.HangsFirst COMMAND sh -c "test -e $work/hang || { touch $work/hang; exec sleep 30; }")
set_tests_properties(Suite.HangsFirst PROPERTIES TIMEOUT 2)
add_test(NAME Suite.AlwaysFails COMMAND false)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null

status=0
bash "$runner" --test-dir "$work/build" --output-on-failure -j 2 >"$work/out" 2>&1 || status=$?
fail() {
  echo "FAILED: $1"
  echo "--- output ---"
  cat "$work/out"
  exit 1
}
[ "$status" -ne 0 ] || fail "the failing test's status was lost"
summary="$(grep -n '% tests passed' "$work/out" | cut -d: -f1)"
[ -n "$summary" ] || fail "no summary"
flaky="$(sed -n "$((summary - 1))p" "$work/out")"
case "$flaky" in
  "Flaky (passed on retry): "*) ;;
  *) fail "the line before the summary does not name the retried tests" ;;
esac
names="$(echo "${flaky#Flaky (passed on retry): }" | tr -d ' ' | tr ',' '\n' | sort | tr '\n' ' ')"
[ "$names" = "Suite.FailsFirst Suite.HangsFirst " ] || fail "named: $names"
[ "$(grep -c '^Flaky' "$work/out")" -eq 1 ] || fail "named more than once"
grep -q '^Total Test time' <(tail -n 8 "$work/out") || fail "CTest's closing lines are not last"
[ "$(sed -n "${summary}p" "$work/out")" = "75% tests passed, 1 tests failed out of 4" ] || fail "summary changed"

# Every test passing at its first try: no such line.
rm -f "$work/first" "$work/hang"
touch "$work/first" "$work/hang"
bash "$runner" --test-dir "$work/build" -E AlwaysFails >"$work/out" 2>&1 || fail "a clean run failed"
! grep -q '^Flaky' "$work/out" || fail "a clean run named a test"
[ "$(tail -n 1 "$work/out" | cut -c1-16)" = "Total Test time " ] || fail "the last line is not CTest's"
echo "retried tests are named"
