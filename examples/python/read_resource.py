"""Writes one resource, found by its name, to standard output.
Usage: read_resource.py TOC DATA NAME"""
import sys

import morvale

toc, data, name = sys.argv[1:4]
package = morvale.Package(toc, data)
if package.find(name) is None:
    sys.exit("no such resource")
sys.stdout.buffer.write(package.read(name))
