"""The .exe's static imports against the allow-list of functions that the oldest Windows the player starts on
has (imports-allowed.txt): an import not on it is a function Windows may lack, and the program would not start
there at all. Wine has the newer functions too, so no run under Wine shows it.

Usage: check-imports.py OBJDUMP MUQING-PLAYER.exe ALLOW-LIST
"""

import re
import subprocess
import sys


def imports(objdump, exe):
    """(DLL, function) for each function the .exe imports by name, as objdump -p lists its import tables."""
    text = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    table = text.split("The Import Tables", 1)[1] if "The Import Tables" in text else ""
    table = re.split(r"\nThe (?!Import)", table, maxsplit=1)[0]
    found, dll = set(), None
    for line in table.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1).lower()
            continue
        member = re.match(r"\t[0-9a-f]+\t\s*\d+\s+(\S+)", line)
        if dll and member:
            found.add((dll, member.group(1)))
    return found


def main():
    objdump, exe, allow_list = sys.argv[1:4]
    allowed = set()
    with open(allow_list) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                dll, function = line.split()
                allowed.add((dll.lower(), function))
    found = imports(objdump, exe)
    if not found:
        print(f"FAILED: no imports read from {exe}")
        return 1
    new = sorted(found - allowed)
    print(f"{len(found)} functions imported from {len({d for d, _ in found})} DLLs")
    for dll, function in new:
        print(f"FAILED: {dll} {function} is imported and not on the allow-list")
    return 1 if new else 0


if __name__ == "__main__":
    sys.exit(main())
