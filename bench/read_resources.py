"""Reads every resource of a package into memory, one at a time, through the
Python package: what bench/read.sh times against read_resources (C++).
Each resource lives while it is looked at, as in the C++ reader's loop.
Prints what that reader prints, then the nanoseconds that opening and
reading took.
Usage: read_resources.py TOC DATA"""
import sys
import time

import morvale


def summary(package: morvale.Package, entry: morvale.Entry) -> tuple[int, int]:
    resource = package.read(entry)
    return len(resource), resource[0] + resource[-1] if resource else 0


start = time.perf_counter_ns()
package = morvale.Package(sys.argv[1], sys.argv[2])
count = size = checksum = 0
for entry in package.entries:
    length, ends = summary(package, entry)
    count += 1
    size += length
    checksum += ends
took = time.perf_counter_ns() - start
print(f"{count} resources, {size} bytes, checksum {checksum}")
print(f"{took} ns")
