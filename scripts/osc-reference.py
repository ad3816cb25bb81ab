#!/usr/bin/env python3
"""Writes docs/osc-reference.md from resources/allOscCommands.csv.

    python3 scripts/osc-reference.py            # rewrite the reference
    python3 scripts/osc-reference.py --check    # exit 1 when it differs from the catalogue

The catalogue is the one source of truth (the program loads it, the command
browser shows it); the reference is only its readable form, so it is made, never
edited by hand.
"""
import argparse
import csv
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "resources" / "allOscCommands.csv"
REFERENCE = ROOT / "docs" / "osc-reference.md"

# How each direction is addressed on the wire.
ADDRESS = {
    "Incoming Command": "/mivo/{word}",
    "Incoming User Command": "/mivo/<target>/{word}",
    "Outgoing Command": "/mivoosc/{word}",
    "Outgoing Array Command": "/mivoosc/{word}",
    "Outgoing User Command": "/mivoosc/user/{word}",
    "Response to incoming message": "/mivoosc/{word}",
}
DIRECTION = {
    "Incoming Command": "in",
    "Incoming User Command": "in, user",
    "Outgoing Command": "out",
    "Outgoing Array Command": "out, array",
    "Outgoing User Command": "out, user",
    "Response to incoming message": "reply",
}


def one_line(text):
    return " ".join(text.split()).replace("|", "\\|")


def cell(text):
    """A table cell of prose: one line, pipes escaped, no tags, empty shown as a dash."""
    text = one_line(text).replace("<", "&lt;").replace(">", "&gt;")
    return text or "–"


def code(text):
    text = one_line(text)
    return f"`{text}`" if text else "–"


def render(rows):
    header = {name.strip(): i for i, name in enumerate(rows[0])}

    def get(row, name):
        i = header.get(name)
        return row[i].strip() if i is not None and i < len(row) else ""

    categories = {}
    for row in rows[1:]:
        if not any(c.strip() for c in row):
            continue
        categories.setdefault(get(row, "Category(e)") or "Other", []).append(row)

    out = [
        "# OSC command reference",
        "",
        "<!-- Made by scripts/osc-reference.py from resources/allOscCommands.csv; do not edit by hand. -->",
        "",
        "Every command the program takes and every message it sends, by category, as listed in",
        "`resources/allOscCommands.csv`. Addresses: `/mivo/<word>` for commands, `/mivo/<target>/<word>` for",
        "user commands (target `me`, or a kind `mivoID`, `pID`, `galIndex`, `userName` with the target as",
        "first argument, or a group such as `all`), `/mivoosc/<word>` for messages (`/mivoosc/user/<word>` or",
        "`/mivoosc/me/<word>` per participant, after the persistent id, name, gallery index and mivoID).",
        "How addressing, groups and errors work is in `docs/osc.md`.",
        "",
        "Host: what the local user must be for the command to run. Min: the fewest arguments it takes.",
        "",
        f"{sum(len(v) for v in categories.values())} entries in {len(categories)} categories: "
        + ", ".join(f"[{name}](#{anchor(name)})" for name in categories)
        + ".",
    ]
    for name, entries in categories.items():
        out += ["", f"## {name}", "", "| address | kind | host | min | syntax | what it does |", "|---|---|---|---|---|---|"]
        for row in entries:
            word = get(row, "Messages")
            kind = get(row, "Type")
            address = ADDRESS.get(kind, "{word}").format(word=word)
            links = [f"{label} `{get(row, key)}`" for label, key in
                     (("reply", "Children"), ("answers", "Parent"), ("getter", "Getter")) if get(row, key)]
            title = get(row, "Title(e)")
            what = (f"**{title}.** " if title else "") + get(row, "Description(e)")
            if links:
                what += " (" + "; ".join(links) + ")"
            host = get(row, "RequireHost")
            out.append("| " + " | ".join([
                code(address), cell(DIRECTION.get(kind, kind)), cell("" if host == "None" else host),
                cell(get(row, "MinArgs")), code(get(row, "Syntax(e)")),
                cell(what)]) + " |")
    return "\n".join(out) + "\n"


def anchor(title):
    """The anchor a Markdown renderer gives a heading."""
    keep = "".join(ch for ch in title.lower() if ch.isalnum() or ch in " -_")
    return keep.replace(" ", "-")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("--catalogue", type=pathlib.Path, default=CATALOGUE)
    parser.add_argument("--reference", type=pathlib.Path, default=REFERENCE)
    args = parser.parse_args()

    with open(args.catalogue, newline="", encoding="utf-8") as f:
        text = render(list(csv.reader(f)))
    if args.check:
        current = args.reference.read_text(encoding="utf-8") if args.reference.exists() else ""
        if current != text:
            print(f"{args.reference} does not match {args.catalogue}: run python3 scripts/osc-reference.py",
                  file=sys.stderr)
            return 1
        print(f"{args.reference} matches {args.catalogue}")
        return 0
    args.reference.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
