#!/usr/bin/env bash
# Runs CTest, giving a test that fails under load up to two more tries, and
# names every test that passed only on a later try in one line,
# "Flaky (passed on retry): <names>" (a gtest suite with the cases that
# failed, "Suite (Case Other)", when --output-on-failure shows them), and
# the ten slowest tests with their times ("Slowest: ..."), just before
# CTest's summary, so that a race cannot pass unnoticed while CTest's own
# closing lines stay the last ones. Arguments go to ctest; its exit status
# is the script's.
set -euo pipefail
ctest --repeat until-pass:3 "$@" | awk '
  # A result line: "  3/120 Test  #17: Suite.Name ......   Passed    0.52 sec"
  # (a retry has no "n/N" in front); anything else that ends a try is a failure.
  match($0, /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: [^ ]+ /) {
    name = $0
    sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", name)
    sub(/ .*/, "", name)
    if (match($0, /[0-9.]+ sec *$/)) {
      secs = substr($0, RSTART) + 0
      if (secs > took[name]) took[name] = secs
    }
    current = ""
    if ($0 ~ /\.\.\. *Passed +[0-9.]+ sec/) {
      passed[name] = 1
    } else {
      current = name
      if (!(name in failed)) {
        failed[name] = 1
        order[++failures] = name
      }
    }
  }
  # The closing list of a failed gtest run: "[  FAILED  ] Suite.Case".
  current != "" && match($0, /^\[  FAILED  \] [^ ]+$/) {
    c = substr($0, 14)
    if (index(c, current ".") == 1) c = substr(c, length(current) + 2)
    if (!((current, c) in named)) {
      named[current, c] = 1
      cases[current] = cases[current] (cases[current] == "" ? "" : " ") c
    }
  }
  /^[0-9]+% tests passed/ && !told { tell() }
  { print; fflush() }
  END { if (!told) tell() }
  function tell(   i, n, best, k, names) {
    told = 1
    for (i = 1; i <= 10; i++) {
      best = ""
      for (n in took)
        if (!(n in shown) && (best == "" || took[n] > took[best]))
          best = n
      if (best == "") break
      shown[best] = 1
      printf "Slowest %2d: %8.1f s  %s\n", i, took[best], best
    }
    for (i = 1; i <= failures; i++)
      if (order[i] in passed)
        names = names (names == "" ? "" : ", ") order[i] \
          (cases[order[i]] == "" || cases[order[i]] == order[i] ? "" : " (" cases[order[i]] ")")
    if (names != "")
      print "Flaky (passed on retry): " names
  }
'
