"""Lists a package's resources: name, size, ClassObjectTypeNode and Flag.
Usage: list_package.py TOC [DATA]"""
import sys

import morvale

package = morvale.Package(*sys.argv[1:3])
for entry in package.entries:
    print(f"{entry.name:<24} {entry.size:8} {entry.node:#x} {entry.flag}")
