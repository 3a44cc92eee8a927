#!/usr/bin/python3
"""Checks that the committed pictures are made by the committed tool from the committed
photographs, and that the credits name every photograph.

    check_assets.py rebuild SOURCE_DIR SCRATCH_DIR
        runs tools/make_pictures into SCRATCH_DIR and compares the sixteen JPEGs byte for byte
        with assets/pictures/
    check_assets.py credits SOURCE_DIR
        checks that every photograph in assets/photos/ is listed in its README.md, and that
        assets/CREDITS.md gives the same slots, author, licence and source for each
"""

import filecmp
import os
import re
import shutil
import subprocess
import sys

PICTURE_COUNT = 16


def table_rows(path):
    """The rows of the Markdown table in path that starts with a "| slot |" header, as dicts."""
    with open(path, encoding="utf-8") as f:
        lines = [line.strip() for line in f]
    start = next(i for i, line in enumerate(lines) if line.startswith("| slot |"))
    header = [cell.strip() for cell in lines[start].strip("|").split("|")]
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        rows.append(dict(zip(header, cells)))
    return rows


def rebuild(source_dir, scratch_dir):
    shutil.rmtree(scratch_dir, ignore_errors=True)
    os.makedirs(scratch_dir)
    tool = os.path.join(source_dir, "tools", "make_pictures")
    subprocess.run([tool, "--out", scratch_dir], check=True)
    committed = os.path.join(source_dir, "assets", "pictures")
    names = ["picture%02d.jpg" % slot for slot in range(1, PICTURE_COUNT + 1)]
    failures = []
    if sorted(os.listdir(committed)) != names:
        failures.append("assets/pictures holds %s" % sorted(os.listdir(committed)))
    if sorted(os.listdir(scratch_dir)) != names:
        failures.append("make_pictures wrote %s" % sorted(os.listdir(scratch_dir)))
    for name in names:
        made = os.path.join(scratch_dir, name)
        if not os.path.exists(made) or not filecmp.cmp(made, os.path.join(committed, name),
                                                       shallow=False):
            failures.append("%s: the rebuilt file differs from assets/pictures/%s" % (made, name))
    return failures


def credits(source_dir):
    photos_dir = os.path.join(source_dir, "assets", "photos")
    photos = sorted(name for name in os.listdir(photos_dir) if name.endswith(".webp"))
    listed = {row["file"].strip("`"): row for row in table_rows(
        os.path.join(photos_dir, "README.md"))}
    credited = {row["slot"]: row for row in table_rows(
        os.path.join(source_dir, "assets", "CREDITS.md"))}
    failures = []
    if sorted(listed) != photos:
        failures.append("assets/photos/README.md lists %s, the folder holds %s"
                        % (sorted(listed), photos))
    slots_seen = []
    for name in photos:
        row = listed.get(name)
        if row is None:
            continue
        slots_seen += re.findall(r"\d+", row["slot"])
        credit = credited.get(row["slot"])
        if credit is None:
            failures.append("assets/CREDITS.md has no row for slot %s (%s)" % (row["slot"], name))
            continue
        for field in ("subject", "author", "licence", "source"):
            if credit.get(field) != row[field]:
                failures.append("%s: CREDITS.md gives %s %r, photos/README.md %r"
                                % (name, field, credit.get(field), row[field]))
    if sorted(slots_seen, key=int) != [str(slot) for slot in range(1, PICTURE_COUNT + 1)]:
        failures.append("the photographs cover slots %s, not 1 to %d once each"
                        % (sorted(slots_seen, key=int), PICTURE_COUNT))
    return failures


def main(argv):
    if len(argv) == 4 and argv[1] == "rebuild":
        failures = rebuild(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "credits":
        failures = credits(argv[2])
    else:
        sys.exit(__doc__)
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    print("%s: %s" % (argv[1], "failed" if failures else "all match"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
