"""The Windows packages: the portable zip holds one folder with the player's .exe and its licence; the installer,
run silently under Wine, puts the .exe, the licence, a Start menu shortcut, an uninstall entry and the
player's "Open with" keys for .mp3 in place without touching .mp3's default program or another program's
"Open with" entry, and its uninstaller takes every one of them away again, and nothing else.

Usage: packages_under_wine.py MUQING-PLAYER.exe PACKAGE.zip INSTALLER.exe
"""

import fcntl
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PRODUCT = "木青播放器"
UNINSTALL_KEY = r"[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MuqingPlayer]"
TARGET = "muqing-install-test"  # C:\muqing-install-test
# Keys of the machine as system.reg spells them (backslashes doubled).
APPLICATION_KEY = r"Software\\Classes\\Applications\\muqing-player.exe"
PROGID_KEY = r"Software\\Classes\\MuqingPlayer.mp3"
MP3_KEY = r"Software\\Classes\\.mp3"
OPEN_COMMAND = r'@="\"C:\\muqing-install-test\\muqing-player.exe\" \"%1\""'
# What another program set up before the player was installed: the default, and its own "Open with" entry.
OTHER = "OtherPlayer.mp3"


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "wine", "wine64"], check=True)
    program, package, installer = (os.path.realpath(p) for p in sys.argv[1:4])
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what, flush=True)
        return condition

    # The zip: one folder, the .exe as built and the licence.
    folder = os.path.splitext(os.path.basename(package))[0]
    with zipfile.ZipFile(package) as archive:
        names = sorted(n for n in archive.namelist() if not n.endswith("/"))
        check(names == [f"{folder}/LICENSE.txt", f"{folder}/muqing-player.exe"], f"the zip's files: {names}")
        with tempfile.TemporaryDirectory() as unpacked:
            archive.extractall(unpacked)
            check(filecmp.cmp(os.path.join(unpacked, folder, "muqing-player.exe"), program, shallow=False),
                  "the zip's .exe is the one built")

    # The installer, in the build's Wine prefix, taking its turn with every other Wine test there.
    prefix = os.environ.get("MUQING_WINEPREFIX") or os.path.join(os.path.dirname(program), "wineprefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=")
    env.pop("DISPLAY", None)  # silent: no window is needed
    drive = os.path.join(prefix, "drive_c")
    installed = os.path.join(drive, TARGET)
    shortcut = os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            PRODUCT + ".lnk")

    def wine(*argv):
        status = subprocess.run(["wine", *argv], env=env, stdin=subprocess.DEVNULL, timeout=120).returncode
        # Every process of the prefix ends (the uninstaller runs on from a copy of itself), and the
        # registry is written to its files.
        subprocess.run(["wineserver", "-w"], env=env, timeout=120)
        return status

    def registry():
        with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def key(name, *below):
        """The value lines of the machine's key name\\below..., or None when there is no such key."""
        path = "\\\\".join((name,) + below)
        found = registry().partition("\n[" + path + "]")
        if not found[1]:
            return None
        return [line for line in found[2].split("\n\n")[0].split("\n")[1:] if line.startswith(('"', "@"))]

    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            if not os.path.exists(os.path.join(prefix, "system.reg")):
                subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run(["wineserver", "-w"], env=env, timeout=120)

            wine("reg", "add", r"HKLM\Software\Classes\.mp3", "/ve", "/d", OTHER, "/f")
            wine("reg", "add", r"HKLM\Software\Classes\.mp3\OpenWithProgids", "/v", OTHER, "/d", "", "/f")
            mp3_before = key(MP3_KEY)
            check(mp3_before and f'@="{OTHER}"' in mp3_before, f".mp3 as another program left it: {mp3_before}")

            check(wine(installer, "/S", "/D=C:\\" + TARGET) == 0, "the installer ends with exit code 0")
            check(filecmp.cmp(os.path.join(installed, "muqing-player.exe"), program, shallow=False),
                  "the installed .exe is the one built")
            check(os.path.isfile(os.path.join(installed, "LICENSE.txt")), "the licence is installed")
            check(os.path.isfile(os.path.join(installed, "uninstall.exe")), "the uninstaller is installed")
            check(os.path.isfile(shortcut), f"the Start menu shortcut {shortcut}")
            entry = registry().partition(UNINSTALL_KEY)[2].split("\n\n")[0]
            check('"DisplayVersion"="1.1.0.0"' in entry and
                  re.search(r'"UninstallString"=".*muqing-install-test\\\\uninstall.exe', entry),
                  f"the uninstall entry: {entry!r}")

            opened = key(APPLICATION_KEY, "shell", "open", "command")
            check(opened == [OPEN_COMMAND], f"Open with: the application's command {opened}")
            types = key(APPLICATION_KEY, "SupportedTypes")
            check(types == ['".mp3"=""'], f"Open with: the application's supported types {types}")
            icon = key(PROGID_KEY, "DefaultIcon")
            check(icon == [r'@="C:\\muqing-install-test\\muqing-player.exe,0"'], f"Open with: the icon {icon}")
            check(key(PROGID_KEY, "shell", "open", "command") == [OPEN_COMMAND], "Open with: the ProgID's command")
            progids = sorted(key(MP3_KEY, "OpenWithProgids") or [])
            check(progids == ['"MuqingPlayer.mp3"=""', f'"{OTHER}"=""'], f".mp3's OpenWithProgids {progids}")
            check(key(MP3_KEY) == mp3_before, f".mp3's default program is untouched: {key(MP3_KEY)}")

            check(wine(os.path.join(installed, "uninstall.exe"), "/S") == 0, "the uninstaller ends with exit 0")
            check(not os.path.exists(installed), f"{installed} is gone")
            check(not os.path.exists(shortcut), "the shortcut is gone")
            check(UNINSTALL_KEY not in registry(), "the uninstall entry is gone")
            check(key(APPLICATION_KEY) is None and key(APPLICATION_KEY, "shell", "open", "command") is None,
                  "the application's key is gone")
            check(key(PROGID_KEY) is None and key(PROGID_KEY, "DefaultIcon") is None, "the ProgID is gone")
            progids = key(MP3_KEY, "OpenWithProgids")
            check(progids == [f'"{OTHER}"=""'], f"the other program's Open with entry stays alone: {progids}")
            check(key(MP3_KEY) == mp3_before, f".mp3's default program is untouched: {key(MP3_KEY)}")
        finally:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
