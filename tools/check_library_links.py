#!/usr/bin/env python3
"""Checks that one static library takes no symbol from another.

The virtual PC provides the platform that the system's code calls, and runs the program
whose entry it is given; it must need nothing of the system's code itself, or the two
libraries would depend on each other and link only in a lucky order.

Usage: check_library_links.py NM USER_LIBRARY PROVIDER_LIBRARY. Prints every symbol that
USER_LIBRARY leaves undefined and PROVIDER_LIBRARY defines, exits 1 when there is one.
"""
import subprocess
import sys

DEFINED_KINDS = set("TDRBVWGS")


def symbols(nm, library, *options):
    out = subprocess.run([nm, *options, library], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[-2] in DEFINED_KINDS | {"U"}:
            found.add(parts[-1])
    return found


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    nm, user, provider = sys.argv[1:]
    needed = symbols(nm, user, "--undefined-only")
    defined = symbols(nm, provider, "--defined-only", "--extern-only")
    taken = sorted(needed & defined)
    for symbol in taken:
        demangled = subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip() or symbol
        print(f"{user} takes {demangled} from {provider}")
    if taken:
        return 1
    print(f"{user} takes nothing from {provider}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
