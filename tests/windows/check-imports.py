"""The .exe's static imports against the allow-list of functions that the oldest Windows the player starts on
has (imports-allowed.txt): an import not on it is a function Windows may lack, and the program would not start
there at all. Wine has the newer functions too, so no run under Wine shows it. The list's "never" lines name
DLLs the .exe must not import at all (by name or by ordinal): the player loads them at run time where it first
needs them, so that they are not mapped before the window shows.

Usage: check-imports.py OBJDUMP MUQING-PLAYER.exe ALLOW-LIST
"""

import re
import subprocess
import sys


def imports(objdump, exe):
    """The DLLs the .exe imports from at load, and (DLL, function) for each function it imports by name, as
    objdump -p lists its import tables."""
    text = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    table = text.split("The Import Tables", 1)[1] if "The Import Tables" in text else ""
    table = re.split(r"\nThe (?!Import)", table, maxsplit=1)[0]
    dlls, found, dll = set(), set(), None
    for line in table.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1).lower()
            dlls.add(dll)
            continue
        member = re.match(r"\t[0-9a-f]+\t\s*\d+\s+(\S+)", line)
        if dll and member:
            found.add((dll, member.group(1)))
    return dlls, found


def main():
    objdump, exe, allow_list = sys.argv[1:4]
    allowed, never = set(), set()
    with open(allow_list) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                first, second = line.split()
                if first == "never":
                    never.add(second.lower())
                else:
                    allowed.add((first.lower(), second))
    failures = [f"the allow-list allows {dll} {function}, a DLL it names never"
                for dll, function in sorted(allowed) if dll in never]
    dlls, found = imports(objdump, exe)
    if not found:
        print(f"FAILED: no imports read from {exe}")
        return 1
    print(f"{len(found)} functions imported from {len(dlls)} DLLs: {', '.join(sorted(dlls))}")
    failures += [f"{dll} is imported, and is loaded at run time only where it is first needed"
                 for dll in sorted(dlls & never)]
    failures += [f"{dll} {function} is imported and not on the allow-list"
                 for dll, function in sorted(found - allowed) if dll not in never]
    for failure in failures:
        print(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
