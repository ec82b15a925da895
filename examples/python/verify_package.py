"""Checks a package and prints each defect with its chunk and record, then
the outcome. Usage: verify_package.py TOC [DATA]; exits 0 when valid."""
import sys

import morvale

report = morvale.Package(*sys.argv[1:3]).verify()
for d in report:
    chunk = "-" if d.chunk is None else d.chunk
    record = "-" if d.record is None else d.record
    print(f"{d.check} chunk={chunk} record={record}: {d.message}", end="")
print(report.outcome.replace("_", " "))
sys.exit(0 if report.valid else 1)
