#!/usr/bin/env python3
"""Keeps resources/translations/en.json tidy.

  translations.py add FRAGMENT.json   merge {"Context": {"日本語": "English"}} rows into en.json
  translations.py merge BASE OURS THEIRS
                                      git merge driver: union of both sides' rows
  translations.py check               verify the table parses and every row is a non-empty string

The table is written sorted by context and source text, four-space indented,
so that rows added on different branches merge cleanly."""
import json, os, sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "translations", "en.json")

def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)

def write(path, table):
    ordered = {ctx: dict(sorted(rows.items())) if isinstance(rows, dict) else rows
               for ctx, rows in sorted(table.items())}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(ordered, f, ensure_ascii=False, indent=4)
        f.write("\n")

def union(into, other):
    for ctx, rows in other.items():
        if isinstance(rows, dict):
            into.setdefault(ctx, {})
            for src, text in rows.items():
                into[ctx].setdefault(src, text)
        else:
            into.setdefault(ctx, rows)
    return into

def main(argv):
    if len(argv) >= 2 and argv[0] == "add":
        table = load(TABLE)
        for fragment in argv[1:]:
            for ctx, rows in load(fragment).items():
                table.setdefault(ctx, {}).update(rows)
        write(TABLE, table)
        return 0
    if len(argv) == 4 and argv[0] == "merge":
        _, base, ours, theirs = argv
        try:
            result = union(load(ours), load(theirs))
        except (ValueError, OSError):
            return 1
        write(ours, result)
        return 0
    if argv == ["check"]:
        table = load(TABLE)
        bad = [(c, s) for c, rows in table.items() if isinstance(rows, dict)
               for s, t in rows.items() if not isinstance(t, str) or not t]
        for c, s in bad:
            print(f"empty or non-text translation: {c} / {s}")
        return 1 if bad else 0
    print(__doc__)
    return 2

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
