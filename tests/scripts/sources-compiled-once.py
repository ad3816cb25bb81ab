#!/usr/bin/env python3
"""Names every source file that a build tree compiles in more than one target.

Reads the tree's compile_commands.json, looks inside the unity batches, and
exits 1 when a source is compiled twice: a fixture that two test executables
share belongs in a library of its own (tests/CMakeLists.txt). The one-line
sanitizer option files (tests/sanitizers/) are linked into each executable
that needs them by design and are not counted.
"""
import collections
import json
import pathlib
import re
import sys

LINKED_INTO_EACH = "tests/sanitizers/"


def sources_by_target(build_dir):
    commands = json.loads((build_dir / "compile_commands.json").read_text())
    targets = collections.defaultdict(set)
    for entry in commands:
        output = re.search(r" -o (\S+)", entry["command"])
        target = re.search(r"CMakeFiles/([^/]+)\.dir/", output.group(1)) if output else None
        name = target.group(1) if target else entry["file"]
        source = pathlib.Path(entry["file"])
        if re.fullmatch(r"unity_\d+_cxx\.cxx", source.name):
            for line in source.read_text().splitlines():
                included = re.match(r'#include "(.*)"', line)
                if included:
                    targets[included.group(1)].add(name)
        else:
            targets[str(source)].add(name)
    return targets


def main():
    build_dir = pathlib.Path(sys.argv[1])
    source_dir = sys.argv[2].rstrip("/") + "/"
    twice = {}
    for source, targets in sources_by_target(build_dir).items():
        relative = source.removeprefix(source_dir)
        if len(targets) > 1 and not relative.startswith(LINKED_INTO_EACH):
            twice[relative] = sorted(targets)
    for source, targets in sorted(twice.items()):
        print(f"{source} is compiled in {len(targets)} targets: {', '.join(targets)}")
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main())
