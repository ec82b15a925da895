"""Changes a package in place: checks it (its signatures aside, as an
unsigned package needs), gives one resource a file's bytes, removes those
below levels/, adds one from memory, and writes it back over itself.
Usage: update_package.py TOC DATA FILE"""
import sys

import morvale

toc, data, replacement = sys.argv[1:4]
package = morvale.Package(toc, data)
if not package.verify(check_signatures=False).valid:
    sys.exit("not valid")
menu = package["ui/menu.txt"]
builder = morvale.Builder.from_package(package)
builder.replace_file("ui/menu.txt", replacement, node=menu.node, flag=menu.flag)
builder.remove_matching(["levels/**"])
builder.add("notes/added.txt", b"Added.\n", node=0xA2, flag=1)
written = builder.write(toc, data)
print(f"replaced {written.replaced}, added {written.added}, removed {written.removed}: "
      f"{written.resources} resources")
