#!/usr/bin/env python3
"""The moc cache against the real moc: an entry is used while the header and
every file it includes keep their content, in any build tree at the same depth,
and never when something moc read has changed or moc failed.

Usage: moc-cache-test.py CACHE_SCRIPT REAL_MOC QTCORE_INCLUDE_DIR"""
import os
import subprocess
import sys
import tempfile

script, real_moc, qtcore_include = sys.argv[1:4]
qt_include = os.path.dirname(qtcore_include)
work = tempfile.mkdtemp(prefix="moc-cache-test-")
src = os.path.join(work, "src")
os.makedirs(src)
counter = os.path.join(work, "moc-runs")
# moc itself, counted: the cache must not run it on a hit.
fake_moc = os.path.join(work, "moc")
with open(fake_moc, "w") as f:
    f.write(f'#!/bin/sh\necho run >> "{counter}"\nexec "{real_moc}" "$@"\n')
os.chmod(fake_moc, 0o755)

failures = []


def write(name, text):
    path = os.path.join(src, name)
    with open(path, "w") as f:
        f.write(text)
    # An edit made long after the last run (the cache refuses files that changed
    # while moc read them, and this test runs faster than that guard's margin).
    old = os.stat(path).st_mtime - 10
    os.utime(path, (old, old))
    return path


def runs():
    return sum(1 for _ in open(counter)) if os.path.exists(counter) else 0


def moc(tree, env=None):
    out_dir = os.path.join(work, tree, "target_autogen", "ABC")
    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, "moc_Meter.cpp")
    for stale in (out, out + ".d"):
        if os.path.exists(stale):
            os.remove(stale)
    before = runs()
    args = [sys.executable, "-S", script, os.path.join(work, tree), fake_moc,
            f"-I{qt_include}", f"-I{qtcore_include}", f"-I{src}",
            "--output-dep-file", "-o", out, os.path.join(src, "Meter.h")]
    proc = subprocess.run(args, capture_output=True, text=True,
                          env=dict(os.environ, MIVO_MOC_CACHE_DIR=os.path.join(work, "cache"), **(env or {})))
    text = open(out).read() if os.path.exists(out) else None
    depfile = open(out + ".d").read() if os.path.exists(out + ".d") else None
    return proc, runs() - before, text, depfile, out


def check(case, condition):
    if not condition:
        failures.append(case)
        print(f"FAILED: {case}")


HEADER = """#pragma once
#include <QObject>
#include "names.h"
class Meter : public QObject {
    Q_OBJECT
public:
signals:
    void LEVEL_SIGNAL(int level);
};
"""
write("names.h", "#define LEVEL_SIGNAL levelChanged\n")
write("Meter.h", HEADER)

proc, ran, first, depfile, out = moc("build/test")
check("a first call runs moc and gives its output", proc.returncode == 0 and ran == 1 and "levelChanged" in first)
check("the dependency file names the output and the included header",
      depfile.startswith(out + ":") and os.path.join(src, "names.h") in depfile)

# (case, edit before the call, tree, expected moc runs, text the output must hold)
cases = [
    ("the same call again is served from the cache", None, "build/test", 0, "levelChanged"),
    ("another tree at the same depth shares the entry", None, "build/tsan", 0, "levelChanged"),
    ("an included header only touched is still a hit",
     lambda: os.utime(os.path.join(src, "names.h")), "build/test", 0, "levelChanged"),
    ("a changed macro in an included header (same size) runs moc again",
     lambda: write("names.h", "#define LEVEL_SIGNAL powerChanged\n"), "build/test", 1, "powerChanged"),
    ("and its new output is cached in turn", None, "build/tsan", 0, "powerChanged"),
    ("a changed header runs moc again",
     lambda: write("Meter.h", HEADER.replace("int level", "double level")), "build/test", 1, "double"),
    ("a tree at another depth does not take another's output", None, "deeper/build/test", 1, "double"),
]
last_run = first
for case, edit, tree, want_runs, want_text in cases:
    if edit:
        edit()
    proc, ran, text, depfile, out = moc(tree)
    check(case, proc.returncode == 0 and ran == want_runs and text is not None and want_text in text)
    check(case + " (its dependency file names this tree's output)", depfile is not None and depfile.startswith(out + ":"))
    if want_runs == 0:
        check(case + " (the output is the one moc gave)", text == last_run)
    last_run = text

proc, ran, text, depfile, out = moc("build/test", env={"MIVO_MOC_CACHE": "0"})
check("with the cache off moc runs each time", proc.returncode == 0 and ran == 1)

# A damaged entry is passed over, not trusted.
for dirpath, _, files in os.walk(os.path.join(work, "cache")):
    for name in files:
        if name == "manifest.gz":
            with open(os.path.join(dirpath, name), "wb") as f:
                f.write(b"\x1f\x8b broken")
proc, ran, text, depfile, out = moc("build/test")
check("a damaged entry runs moc and gives its output", proc.returncode == 0 and ran == 1 and "double" in text)

write("Meter.h", HEADER.replace("Q_OBJECT", "Q_OBJECT\n    Q_PROPERTY(int level READ)"))
for attempt in (1, 2):
    proc, ran, text, depfile, out = moc("build/test")
    check(f"a header moc refuses fails the call with moc's message ({attempt})",
          proc.returncode != 0 and ran == 1 and "Meter.h" in proc.stderr)

subprocess.run(["rm", "-rf", work])
if failures:
    sys.exit(1)
print("moc cache: all cases passed")
