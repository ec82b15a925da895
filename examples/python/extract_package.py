"""Extracts the resources matching the patterns (all without one) into DIR,
with a progress line on standard error; stops after MAX files when the
environment variable EXTRACT_MAX is set (Ctrl+C stops it too).
Usage: extract_package.py TOC DATA DIR [PATTERN...]"""
import os
import sys

import morvale

toc, data, directory, *patterns = sys.argv[1:]
most = int(os.environ.get("EXTRACT_MAX", -1))  # -1: no limit


def progress(p: morvale.Progress) -> bool:
    print(f"\r{p.records_done}/{p.records_total} files", end="", file=sys.stderr)
    return most < 0 or p.records_done < most


package = morvale.Package(toc, data)
try:
    written = package.extract(directory, only=patterns or None, progress=progress)
except morvale.Cancelled as stopped:
    sys.exit(f"\n{stopped}")
print(file=sys.stderr)
print(f"extracted {written} files")
