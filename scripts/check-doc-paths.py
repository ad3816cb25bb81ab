#!/usr/bin/env python3
"""Checks that every repository path the documents name exists.

    python3 scripts/check-doc-paths.py [FILE.md ...]     # default: README.md and docs/*.md

Looked at: relative Markdown links (and the heading a `#anchor` names, in the
linked document or in the document itself), names under the repository's top folders
(src/, platform/, tests/, scripts/, docs/, resources/, bench/, fuzz/, cmake/,
.ci/) anywhere in the text, and backticked header or source names given from an
include root (`misolib/OutputKinds.h`, `core/Observable.h`). A name with a
placeholder (`<folder>`, `*`, `…`) is checked up to the placeholder. Exit
status 1 names each missing path or heading with its file and line.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TOP = r"(?:src|platform|tests|scripts|docs|resources|bench|fuzz|cmake|\.ci)"
# A top-folder path not glued to a longer word or path (so `build/test/src/...`
# or `https://x/docs/...` are not read as ours).
REPO_PATH = re.compile(r"(?<![\w./:-])(" + TOP + r"/[^\s`'\"()\[\],;]*)")
LINK = re.compile(r"\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
# Header or source names relative to an include root.
INCLUDE_NAME = re.compile(r"^[\w.+-]+(?:/[\w.+-]+)+\.(?:h|hpp|cpp|c|sh|py|cmake|json|csv|txt|supp)$")
INCLUDE_ROOTS = ["", "src", "platform", "tests"]
PLACEHOLDER = re.compile(r"[<*{…]|\.\.\.")


def exists(path):
    """A path, or a class named by its file pair (`platform/misolib/FileRecorder`)."""
    return path.exists() or any(path.with_name(path.name + ext).exists() for ext in (".h", ".cpp"))


def anchors(doc):
    """The anchors of a Markdown document's headings, as the repository's web view makes them:
    lower case, punctuation dropped, spaces as hyphens, a repeated heading numbered from -1."""
    found, seen, fenced = set(), {}, False
    for line in doc.read_text(encoding="utf-8").splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if fenced or not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def usable(name):
    """The part of a name that must exist: up to a placeholder, without trailing punctuation."""
    m = PLACEHOLDER.search(name)
    if m:
        name = name[:m.start()]
        name = name[:name.rfind("/") + 1] if "/" in name else ""
    return name.rstrip(".:!?")


def missing_in(doc):
    text = doc.read_text(encoding="utf-8")
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        names = set()
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue
            target, _, anchor = target.partition("#")
            path = (doc.parent / target).resolve() if target else doc
            if target and not exists(path):
                found.append((number, target))
            elif anchor and path.suffix == ".md" and anchor not in anchors(path):
                found.append((number, f"{target}#{anchor}"))
        for name in REPO_PATH.findall(line):
            names.add(usable(name.split("#")[0]))
        for span in CODE_SPAN.findall(line):
            for word in span.split():
                if INCLUDE_NAME.match(word) and not re.match(TOP + "/", word):
                    if not any(exists(ROOT / root / word) for root in INCLUDE_ROOTS):
                        found.append((number, word))
        for name in sorted(n for n in names if n):
            if not exists(ROOT / name):
                found.append((number, name))
    return sorted(set(found))


def main(argv):
    docs = [pathlib.Path(a).resolve() for a in argv] or [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
    failures = 0
    for doc in docs:
        for number, name in missing_in(doc):
            what = "heading" if "#" in name else "path"
            print(f"{doc.relative_to(ROOT) if doc.is_relative_to(ROOT) else doc}:{number}: no such {what}: {name}")
            failures += 1
    if failures:
        print(f"{failures} named path(s) or heading(s) do not exist", file=sys.stderr)
        return 1
    print(f"every path named in {len(docs)} document(s) exists")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
