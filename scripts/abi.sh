#!/usr/bin/env bash
# The ABI of the C interface's shared library, held to the description of
# this release's ABI that capi/abi/ keeps (libabigail's abidw and abidiff,
# from Debian's abigail-tools, on a library with debug information: the C
# interface's objects always carry it).
#
#   scripts/abi.sh check LIBRARY    fails when LIBRARY breaks a caller of the
#                                   described ABI: a function removed or
#                                   changed, a struct's field moved, changed
#                                   or removed; functions added and fields
#                                   appended to a struct pass, and are named
#   scripts/abi.sh update LIBRARY   writes LIBRARY's description as the stored
#                                   one (for a new release, or a new major
#                                   version)
#   scripts/abi.sh functions        the functions the description holds, one
#                                   a line
#   scripts/abi.sh layouts          each struct's size ("morvale_entry 72") and
#                                   its fields' offsets ("morvale_entry.name
#                                   8"), in bytes, for a library that abidw
#                                   cannot read (morvale.dll)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
major=$(sed -n 's/^#define MORVALE_C_VERSION_MAJOR \([0-9]*\)$/\1/p' \
  "$root/capi/include/morvale/morvale_c.h")
stored="$root/capi/abi/libmorvale.so.$major.abi"
types="$root/capi/abi/morvale_c_types.abignore"
changes="$root/capi/abi/morvale_c.abignore"

usage() {
  echo "usage: scripts/abi.sh check|update LIBRARY, or scripts/abi.sh functions|layouts" >&2
  exit 2
}

# The description names each translation unit by its path: relative to the
# source tree, so that it reads alike wherever the project was built.
describe() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --suppressions "$types" \
    "$1" --out-file "$2"
  sed -i "s|path='$root/|path='|" "$2"
}

case "${1:-}" in
  check | update)
    [ $# -eq 2 ] || usage
    library=$2
    if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
      echo "abi.sh: abidw and abidiff are missing (Debian's abigail-tools; scripts/setup.sh installs it)" >&2
      exit 77
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    describe "$library" "$work/library.abi"
    if [ "$1" = update ]; then
      cp "$work/library.abi" "$stored"
      echo "abi.sh: wrote ${stored#"$root/"}"
      exit 0
    fi
    [ -f "$stored" ] || { echo "abi.sh: no stored description ${stored#"$root/"}" >&2; exit 1; }
    if ! grep -q "<elf-symbol name='morvale_" "$work/library.abi" ||
        ! grep -q "<class-decl name='morvale_entry' size-in-bits=" "$work/library.abi"; then
      echo "abi.sh: $library has no symbols or no debug information of the C interface" >&2
      exit 1
    fi
    status=0
    abidiff --suppressions "$changes" "$stored" "$work/library.abi" >"$work/report.txt" || status=$?
    if ((status & 3)); then
      cat "$work/report.txt" >&2
      echo "abi.sh: abidiff failed (exit code $status)" >&2
      exit 1
    fi
    # Only additions may remain once appended fields are let pass: any
    # function (or variable) removed or changed breaks a caller.
    breaking=$(sed -n 's/^\(Functions\|Variables\) changes summary: \([0-9]*\) Removed, \([0-9]*\) Changed.*/\2 \3/p' \
      "$work/report.txt" | awk '$1 != 0 || $2 != 0')
    if ((status & 8)) || [ -n "$breaking" ]; then
      cat "$work/report.txt" >&2
      echo "abi.sh: $library breaks callers of the ABI described in ${stored#"$root/"}:" \
        "put the interface back, or make it a new major version (MORVALE_C_VERSION_MAJOR, the" \
        "soname and the symbol node) with a description of its own" >&2
      exit 1
    fi
    if ((status & 4)); then
      echo "abi.sh: additions to the ABI of ${stored#"$root/"}, which break no caller:"
      cat "$work/report.txt"
    fi
    echo "abi.sh: $(basename "$library") keeps the ABI of ${stored#"$root/"}"
    ;;
  functions)
    [ $# -eq 1 ] || usage
    sed -n "/<elf-function-symbols>/,/<\/elf-function-symbols>/s/.*<elf-symbol name='\([^']*\)'.*/\1/p" \
      "$stored"
    ;;
  layouts)
    [ $# -eq 1 ] || usage
    # A struct's fields are the data members directly inside its class-decl.
    awk -v q="'" '
      function attribute(name,   rest) {
        rest = $0
        if (!sub(".*" name "=" q, "", rest)) return ""
        sub(q ".*", "", rest)
        return rest
      }
      /<class-decl name=.morvale_[a-z_]*. size-in-bits=/ && !/is-declaration-only/ {
        struct = attribute("name"); depth = 0
        print struct, attribute("size-in-bits") / 8
        next
      }
      struct != "" && /<class-decl/ && !/\/>/ { ++depth }
      struct != "" && /<\/class-decl>/ { if (depth-- == 0) struct = "" ; next }
      struct != "" && depth == 0 && /<data-member / { offset = attribute("layout-offset-in-bits") }
      struct != "" && depth == 0 && /<var-decl / { print struct "." attribute("name"), offset / 8 }
    ' "$stored" | sort -u
    ;;
  *) usage ;;
esac
