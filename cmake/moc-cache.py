#!/usr/bin/env python3
"""Runs moc through a cache of its outputs.

Usage: moc-cache.py BUILD_TREE REAL_MOC [moc arguments...]

Automatic moc runs moc again for every header of every target whenever a build
folder is new (a fresh clone, a deleted tree, each of the test command's trees).
Each run reads about two thousand Qt and system headers and costs over half a
second, and ccache does not cover it. The cache keeps moc's output and its
dependency file under a key made of the arguments, moc itself, the header and the
forced includes; an entry is used only while every file its dependency file names
still has the content it had (checked by size and time, else by content). Paths
inside the build tree are kept relative to it, so the test command's sanitizer
trees share their entries.

MIVO_MOC_CACHE=0 turns the cache off; MIVO_MOC_CACHE_DIR names its folder (else
$CCACHE_DIR/mivo-moc, else ~/.cache/mivo-moc). Anything the cache cannot handle
runs moc as it is: the cache never fails a build that moc would not fail.
"""
import gzip
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

FORMAT = b"mivo-moc-cache 2"
TREE = "@TREE@"
MAX_ENTRIES = 3000
KEEP_ENTRIES = 2000
# A file written within this long before moc started may have changed while
# moc read it (the file system's clock is coarse): such a run is not stored.
WRITE_MARGIN_NS = 100_000_000


def cache_dir():
    if os.environ.get("MIVO_MOC_CACHE_DIR"):
        return os.environ["MIVO_MOC_CACHE_DIR"]
    if os.environ.get("CCACHE_DIR"):
        return os.path.join(os.environ["CCACHE_DIR"], "mivo-moc")
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "mivo-moc")


def parse(args):
    """The output, the input and the forced includes, or None for a call the
    cache does not handle (help, version, JSON, argument files, several inputs)."""
    out = None
    inputs = []
    forced = []
    depfile = False
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-o" and i + 1 < len(args):
            out = args[i + 1]
            i += 2
            continue
        if a == "--include" and i + 1 < len(args):
            forced.append(args[i + 1])
            i += 2
            continue
        if a == "--output-dep-file":
            depfile = True
        elif a.startswith(("-D", "-I", "-U")) and len(a) > 2:
            pass
        elif a.startswith("-") or a.startswith("@"):
            return None
        else:
            inputs.append(a)
        i += 1
    if out is None or len(inputs) != 1 or not depfile:
        return None
    return out, inputs[0], forced


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def key_of(tree, moc, args, out, source, forced):
    h = hashlib.sha256(FORMAT)
    st = os.stat(moc)
    h.update(f"\0{os.path.realpath(moc)}\0{st.st_size}\0{st.st_mtime_ns}".encode())
    for a in args:
        h.update(b"\0" + a.replace(tree, TREE).encode())
    # moc's output includes the header by its path from the output's folder.
    h.update(b"\0" + os.path.relpath(source, os.path.dirname(out)).encode())
    for path in [source] + forced:
        h.update(b"\0" + file_digest(path).encode())
    return h.hexdigest()


def dependencies(depfile_text):
    """The prerequisites of a make rule as moc writes it ("out: a b \\ c")."""
    text = depfile_text.replace("\\\n", " ")
    colon = text.find(": ")
    if colon < 0:
        return None
    deps, word, i, body = [], [], 0, text[colon + 2:]
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body) and body[i + 1] in " #\\":
            word.append(body[i + 1])
            i += 2
            continue
        if c.isspace():
            if word:
                deps.append("".join(word))
                word = []
        else:
            word.append(c)
        i += 1
    if word:
        deps.append("".join(word))
    return deps


def still_valid(manifest, tree):
    for line in manifest.splitlines():
        size, mtime, digest, path = line.split("\t", 3)
        path = path.replace(TREE, tree)
        try:
            st = os.stat(path)
        except OSError:
            return False
        if st.st_size != int(size):
            return False
        if st.st_mtime_ns != int(mtime) and file_digest(path) != digest:
            return False
    return True


def place(data, dest):
    """Writes dest whole or not at all (a build stopped half way finds no half file)."""
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(dest) or ".", prefix=".moc-cache-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, dest)


def lookup(entry, tree, out):
    try:
        with gzip.open(os.path.join(entry, "manifest.gz"), "rt", encoding="utf-8") as f:
            manifest = f.read()
        if not still_valid(manifest, tree):
            return False
        with open(os.path.join(entry, "out"), "rb") as f:
            output = f.read()
        with open(os.path.join(entry, "out.d"), encoding="utf-8") as f:
            depfile = f.read().replace(TREE, tree)
    except (OSError, ValueError, EOFError):
        return False
    place(output, out)
    place(depfile.encode(), out + ".d")
    os.utime(entry)
    return True


def store(root, entry, tree, out, started_ns):
    with open(out + ".d", encoding="utf-8") as f:
        depfile = f.read()
    deps = dependencies(depfile)
    if not deps:
        return
    lines = []
    for path in deps:
        st = os.stat(path)
        if st.st_mtime_ns >= started_ns - WRITE_MARGIN_NS:
            return
        lines.append(f"{st.st_size}\t{st.st_mtime_ns}\t{file_digest(path)}\t{path.replace(tree, TREE)}")
    os.makedirs(os.path.join(root, "tmp"), exist_ok=True)
    tmp = tempfile.mkdtemp(dir=os.path.join(root, "tmp"))
    shutil.copyfile(out, os.path.join(tmp, "out"))
    with open(os.path.join(tmp, "out.d"), "w", encoding="utf-8") as f:
        f.write(depfile.replace(tree, TREE))
    with gzip.open(os.path.join(tmp, "manifest.gz"), "wt", encoding="utf-8", compresslevel=3) as f:
        f.write("\n".join(lines))
    os.makedirs(os.path.dirname(entry), exist_ok=True)
    try:
        if os.path.isdir(entry):
            shutil.rmtree(entry)  # outdated: its files changed since
        os.rename(tmp, entry)
    except OSError:
        shutil.rmtree(tmp, ignore_errors=True)  # another run stored it first
    if random.random() < 1 / 64:
        prune(root)


def prune(root):
    entries = []
    for shard in os.listdir(root):
        if len(shard) != 2:
            continue
        for name in os.listdir(os.path.join(root, shard)):
            path = os.path.join(root, shard, name)
            entries.append((os.stat(path).st_mtime, path))
    if len(entries) <= MAX_ENTRIES:
        return
    entries.sort()
    for _, path in entries[: len(entries) - KEEP_ENTRIES]:
        shutil.rmtree(path, ignore_errors=True)


def main():
    tree, moc, args = os.path.join(sys.argv[1], ""), sys.argv[2], sys.argv[3:]
    call = parse(args) if os.environ.get("MIVO_MOC_CACHE", "1") != "0" else None
    if call is None:
        os.execv(moc, [moc] + args)
    out, source, forced = call
    try:
        root = cache_dir()
        key = key_of(tree, moc, args, out, source, forced)
        entry = os.path.join(root, key[:2], key)
        if lookup(entry, tree, out):
            return 0
    except (OSError, UnicodeError):
        os.execv(moc, [moc] + args)
    started_ns = time.time_ns()
    rc = subprocess.call([moc] + args)
    if rc == 0:
        try:
            store(root, entry, tree, out, started_ns)
        except (OSError, UnicodeError):
            pass  # the output is in place; only the cache misses it
    return rc


if __name__ == "__main__":
    sys.exit(main())
