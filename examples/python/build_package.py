"""Builds a package of two resources from memory and one from a file.
Usage: build_package.py TOC DATA FILE"""
import sys

import morvale

toc, data, extra = sys.argv[1:4]
builder = morvale.Builder()
builder.add("hello.txt", b"Hello.\n", node=0x1, flag=0)
builder.add("config/settings.ini", b"volume=7\n", node=0x10002, flag=1)
builder.add_file("extra.bin", extra, node=0x3, flag=2)
builder.write(toc, data)
print(f"wrote {len(builder)} resources")
