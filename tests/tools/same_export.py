#!/usr/bin/python3
"""Checks that two export folders hold the same files: one sales detail file (.csv) and at most one
product master workbook (.xls) each, equal byte for byte. The names carry the time of the export and
are not compared; nor are the digits of the workbook's print line ("Tanggal Print " and the date and
time of the export), which differ between two exports a second apart.

    same_export.py FOLDER_A FOLDER_B

Prints one line per compared file and exits 0 when all are equal, 1 otherwise.
"""
import os
import re
import sys

PRINT_LINE = re.compile(rb"(Tanggal Print )([0-9/.: -]*)")


def files_of(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        kind = os.path.splitext(name)[1].lower()
        if kind not in (".csv", ".xls"):
            raise SystemExit(f"{folder}: unexpected file {name}")
        if kind in found:
            raise SystemExit(f"{folder}: more than one {kind} file")
        found[kind] = os.path.join(folder, name)
    if ".csv" not in found:
        raise SystemExit(f"{folder}: no sales detail file")
    return found


def without_print_time(data):
    return PRINT_LINE.sub(lambda m: m.group(1) + re.sub(rb"[0-9]", b"0", m.group(2)), data)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    a, b = files_of(sys.argv[1]), files_of(sys.argv[2])
    if a.keys() != b.keys():
        print(f"different files: {sorted(a)} and {sorted(b)}")
        return 1
    ok = True
    for kind in sorted(a):
        with open(a[kind], "rb") as f:
            da = f.read()
        with open(b[kind], "rb") as f:
            db = f.read()
        if kind == ".xls":
            da, db = without_print_time(da), without_print_time(db)
        if da == db:
            print(f"{kind} identical ({len(da)} bytes)")
        else:
            at = next((i for i, (x, y) in enumerate(zip(da, db)) if x != y), min(len(da), len(db)))
            print(f"{kind} DIFFERS: {a[kind]} ({len(da)} bytes) and {b[kind]} ({len(db)} bytes), first at byte {at}")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
