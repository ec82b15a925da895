"""Prints what changed from one package to another: the kind of change and
the name of each resource that changed, with its sizes. Exits with 0 when
the packages hold the same resources, 1 when they differ, 2 on trouble.
Usage: diff_packages.py OLD_TOC OLD_DATA NEW_TOC NEW_DATA"""
import sys

import morvale

try:
    changes = morvale.Package(*sys.argv[1:3]).diff(morvale.Package(*sys.argv[3:5]))
except morvale.Error as failure:
    print(failure, file=sys.stderr)
    sys.exit(2)
for change in changes:
    sizes = " ->".join(f" {side.size} bytes" for side in (change.first, change.second) if side)
    print(f"{change.kind:<10} {change.name}{sizes}")
sys.exit(1 if changes else 0)
