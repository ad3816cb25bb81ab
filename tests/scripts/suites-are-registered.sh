#!/usr/bin/env bash
# tests/discover-suites.cmake and run-ctest.sh on a stand-in for a gtest
# executable (its cases and what each does are in a table): one CTest test per
# suite; a suite is skipped only when every case in it skipped, passes when
# some ran and names the skipped ones, fails when one case failed and names
# it; the sound-server cases run under their lock, a filter that cuts a suite
# runs exactly the cases left, the timeout grows with the cases up to the cap,
# and a suite that passed only on a retry is named with the case that failed.
set -euo pipefail
discover="$1"
runner="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/cases" <<'CASES'
Mixed.Passes pass
Mixed.Skips skip
Mixed.AlsoPasses pass
AllSkip.One skip
AllSkip.Two skip
Broken.Skips skip
Broken.Fails fail
Pulse.Plays pass
Split.Plain pass
Split.Sound pass
Flaky.Steady pass
Flaky.Once failfirst
Ints/Param.Works/0 pass
Ints/Param.Works/1 pass
CASES

# Lists and runs the cases of the table as a gtest executable does.
cat >"$work/fake_tests" <<'FAKE'
#!/usr/bin/env bash
dir="$(dirname "$0")"
filter='*'
list=0
for a in "$@"; do
  case "$a" in
    --gtest_list_tests) list=1 ;;
    --gtest_filter=*) filter="${a#--gtest_filter=}" ;;
  esac
done
positive="${filter%%-*}"
negative=""
[[ "$filter" == *-* ]] && negative="${filter#*-}"
[ -n "$positive" ] || positive='*'
matches() {
  local p
  IFS=: read -ra pats <<<"$2"
  for p in "${pats[@]}"; do
    # shellcheck disable=SC2053
    [[ "$1" == $p ]] && return 0
  done
  return 1
}
plural() { [ "$1" -eq 1 ] && echo "1 test" || echo "$1 tests"; }
suite="" passed=0 skipped=() failed=()
while read -r name what; do
  matches "$name" "$positive" || continue
  [ -n "$negative" ] && matches "$name" "$negative" && continue
  s="${name%.*}" c="${name##*.}"
  if [ "$list" = 1 ]; then
    [ "$s" = "$suite" ] || echo "$s."
    suite="$s"
    case "$c" in */*) echo "  $c  # GetParam() = ${c#*/}" ;; *) echo "  $c" ;; esac
    continue
  fi
  echo "[ RUN      ] $name"
  if [ "$what" = failfirst ]; then
    what=pass
    [ -e "$dir/failed-once" ] || { touch "$dir/failed-once"; what=fail; }
  fi
  case "$what" in
    pass) echo "[       OK ] $name (0 ms)"; passed=$((passed + 1)) ;;
    skip) echo "[  SKIPPED ] $name (0 ms)"; skipped+=("$name") ;;
    *) echo "broken"; echo "[  FAILED  ] $name (0 ms)"; failed+=("$name") ;;
  esac
done <"$dir/cases"
[ "$list" = 1 ] && exit 0
echo "[==========] $(plural $((passed + ${#skipped[@]} + ${#failed[@]}))) ran. (0 ms total)"
echo "[  PASSED  ] $(plural $passed)."
if [ ${#skipped[@]} -gt 0 ]; then
  echo "[  SKIPPED ] $(plural ${#skipped[@]}), listed below:"
  printf '[  SKIPPED ] %s\n' "${skipped[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "[  FAILED  ] $(plural ${#failed[@]}), listed below:"
  printf '[  FAILED  ] %s\n' "${failed[@]}"
  exit 1
fi
FAKE
chmod +x "$work/fake_tests"

fail() {
  echo "FAILED: $1"
  [ -e "$work/out" ] && { echo "--- output ---"; cat "$work/out"; }
  exit 1
}
# discover <filter> <locked filter>: the tests file of the stand-in, included by the tree's CTest file.
discover() {
  mkdir -p "$work/build"
  cmake -DTEST_EXECUTABLE="$work/fake_tests" -DWORKING_DIR="$work/build" -DCTEST_FILE="$work/build/suites.cmake" \
    -DDISCOVERY_TIMEOUT=10 -DFILTER="$1" -DLOCKED_FILTER="$2" -DLOCK=sound_server -DCASE_TIMEOUT=10 \
    -DTIMEOUT_CAP=25 "-DPROPERTIES=ENVIRONMENT;SUITE_ENV=1" -P "$discover" || fail "discovery failed"
  echo "include($work/build/suites.cmake)" >"$work/build/CTestTestfile.cmake"
}
# property <test> <name>: one property of one registered test.
property() {
  ctest --test-dir "$work/build" --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    if t["name"] == sys.argv[1]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        print(" ".join(t["command"][1:]) if sys.argv[2] == "command" else props.get(sys.argv[2]))
' "$1" "$2"
}

discover "" "Pulse.*:Split.Sound"
names="$(ctest --test-dir "$work/build" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort | tr '\n' ' ')"
[ "$names" = "AllSkip Broken Flaky Ints/Param Mixed Pulse Split Split@sound_server " ] || fail "registered: $names"
# name | property | expected
while IFS='|' read -r name prop want; do
  got="$(property "$name" "$prop")"
  [ "$got" = "$want" ] || fail "$name $prop: '$got', not '$want'"
done <<'TABLE'
Mixed|command|--gtest_filter=Mixed.*
Ints/Param|command|--gtest_filter=Ints/Param.*
Split|command|--gtest_filter=Split.Plain
Split@sound_server|command|--gtest_filter=Split.Sound
Pulse|RESOURCE_LOCK|['sound_server']
Split@sound_server|RESOURCE_LOCK|['sound_server']
Mixed|RESOURCE_LOCK|None
Pulse|TIMEOUT|10.0
AllSkip|TIMEOUT|20.0
Mixed|TIMEOUT|25.0
Mixed|ENVIRONMENT|['SUITE_ENV=1']
TABLE

status=0
bash "$runner" --test-dir "$work/build" --output-on-failure -j 2 >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the failing suite's status was lost"
# test | CTest's verdict on its result line
while IFS='|' read -r name verdict; do
  grep -Eq "Test +#[0-9]+: $name \.+ *$verdict" "$work/out" || fail "$name is not '$verdict'"
done <<'TABLE'
AllSkip|\*\*\*Skipped
Mixed|Passed
Broken|\*\*\*Failed
Split|Passed
TABLE
grep -q '^\[  FAILED  \] Broken.Fails$' "$work/out" || fail "the failed case is not named"
grep -q '^Flaky (passed on retry): Flaky (Once)$' "$work/out" || fail "the retried suite and its case are not named"
grep -q '^88% tests passed, 1 tests failed out of 8$' "$work/out" || fail "summary"
ctest --test-dir "$work/build" -V -R '^Mixed$' >"$work/out" 2>&1 || fail "Mixed failed alone"
grep -q '\[  SKIPPED \] Mixed.Skips$' "$work/out" || fail "a skipped case of a suite that passed is not named"

# A filter of its own (as under ThreadSanitizer) leaves the lock out and runs what is left of a suite.
rm -rf "$work/build"
discover "-Pulse.*:Split.Sound" ""
names="$(ctest --test-dir "$work/build" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort | tr '\n' ' ')"
[ "$names" = "AllSkip Broken Flaky Ints/Param Mixed Split " ] || fail "registered under a filter: $names"
[ "$(property Split command)" = "--gtest_filter=Split.Plain" ] || fail "the cut suite runs $(property Split command)"
echo "suites are registered"
