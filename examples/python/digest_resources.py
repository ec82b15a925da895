"""Prints the SHA-256 of each resource and its name, as sha256sum prints
those of the files extraction writes.
Usage: digest_resources.py TOC DATA"""
import sys

import morvale

package = morvale.Package(*sys.argv[1:3])
for entry in package.entries:
    print(f"{package.digest(entry).hex()}  {entry.name}")
