"""The Windows packages: the portable zip holds one folder with the player's .exe and its licence, and the .exe
run from it (a track played, then the window closed) writes nothing: no registry key or value of the user or
the machine, no file in the prefix or beside itself; the installer,
run silently under Wine, puts the .exe, the licence, a Start menu shortcut, an uninstall entry and the
player's "Open with" keys for .mp3, .m3u and .m3u8 in place without touching their default programs or
another program's "Open with" entries, and its uninstaller takes every one of them away again, and nothing else.

Usage: packages_under_wine.py MUQING-PLAYER.exe PACKAGE.zip INSTALLER.exe
"""

import fcntl
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop, DesktopError, wait_until  # noqa: E402
PRODUCT = "木青播放器"
TITLE = "木青播放器V1.1"
# Where Wine records the machine's devices at a program's start, as system.reg spells them: the display
# driver its X screen, the audio driver the sound devices it finds and their state.
WINE_DEVICE_KEYS = (r"[System\\CurrentControlSet", r"[Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices")
UNINSTALL_KEY = r"[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MuqingPlayer]"
TARGET = "muqing-install-test"  # C:\muqing-install-test
# Keys of the machine as system.reg spells them (backslashes doubled).
APPLICATION_KEY = r"Software\\Classes\\Applications\\muqing-player.exe"
OPEN_COMMAND = r'@="\"C:\\muqing-install-test\\muqing-player.exe\" \"%1\""'
# Each type the player opens, with the player's ProgID for it and what another program set up before the
# player was installed: the default, and its own "Open with" entry.
TYPES = {".mp3": ("MuqingPlayer.mp3", "OtherPlayer.mp3"), ".m3u": ("MuqingPlayer.m3u", "OtherPlayer.m3u"),
         ".m3u8": ("MuqingPlayer.m3u", "OtherPlayer.m3u8")}


def prefix_state(prefix, beside):
    """What a run could write: the registry's values, key by key (but Wine's own records of the machine's
    devices), and the files in the prefix outside Wine's own windows folder and in the folder beside the
    program."""
    values = set()
    for name in ("system.reg", "user.reg", "userdef.reg"):
        with open(os.path.join(prefix, name), encoding="utf-8", errors="replace") as f:
            key = None
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("["):
                    key = re.sub(r"\] \d+$", "]", line)  # the key's time of writing is Wine's
                elif line and not line.startswith("#") and not (key or "").startswith(WINE_DEVICE_KEYS):
                    values.add((name, key, line))
    files = set()
    for top in (os.path.join(prefix, "drive_c"), beside):
        for folder, _, names in os.walk(top):
            if not folder.startswith(os.path.join(prefix, "drive_c", "windows")):
                files.update(os.path.join(folder, n) for n in names)
    return values, files


def portable_run(exe, track, env, check):
    """The .exe from the zip started with a track, which plays, then closed by the window manager's Alt+F4:
    it must write nothing anywhere."""
    prefix = env["WINEPREFIX"]
    before = prefix_state(prefix, os.path.dirname(exe))
    with Desktop(name="wine-portable") as desktop:
        run_env = dict(desktop.base_env(), **{k: v for k, v in env.items() if k.startswith("WINE")})
        player = subprocess.Popen(["wine", exe, "Z:" + track.replace("/", "\\")], env=run_env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_until(lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                                                    check=False, env=run_env).split(), 120, "the player's window")
            time.sleep(2)  # the track plays
            desktop.run(["xdotool", "windowactivate", "--sync", window[0]], env=run_env)
            desktop.key("alt+F4")
            check(player.wait(timeout=30) == 0, "the portable player ends with exit code 0")
        except (DesktopError, subprocess.TimeoutExpired) as error:
            check(False, f"the portable player's run: {error}")
            player.kill()
    subprocess.run(["wineserver", "-w"], env=env, timeout=120)
    after = prefix_state(prefix, os.path.dirname(exe))
    # Files that went are left alone: the uninstaller of an earlier run deletes its copy in Temp late.
    written = sorted(after[0] - before[0]) + sorted(after[1] - before[1])
    removed = sorted(before[0] - after[0])
    check(not written and not removed, f"the portable player wrote nothing: written {written}, removed {removed}")


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "windows", "desktop"], check=True)
    program, package, installer = (os.path.realpath(p) for p in sys.argv[1:4])
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what, flush=True)
        return condition

    # The zip: one folder, holding the .exe as built and the licence as written, and nothing else.
    folder = os.path.splitext(os.path.basename(package))[0]
    licence = os.path.join(ROOT, "LICENSE")
    with zipfile.ZipFile(package) as archive:
        check(archive.testzip() is None, "the zip's entries are whole (their CRCs match)")
        entries = sorted(archive.namelist())
        names = [n for n in entries if not n.endswith("/")]
        check(names == [f"{folder}/LICENSE.txt", f"{folder}/muqing-player.exe"], f"the zip's files: {names}")
        check(set(entries) - set(names) <= {f"{folder}/"}, f"the zip's folders: {entries}")
        with tempfile.TemporaryDirectory() as unpacked:
            archive.extractall(unpacked)
            check(filecmp.cmp(os.path.join(unpacked, folder, "muqing-player.exe"), program, shallow=False),
                  "the zip's .exe is the one built")
            check(filecmp.cmp(os.path.join(unpacked, folder, "LICENSE.txt"), licence, shallow=False),
                  "the zip's licence is the project's LICENSE")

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

            with tempfile.TemporaryDirectory() as unpacked:
                with zipfile.ZipFile(package) as archive:
                    archive.extractall(unpacked)
                portable_run(os.path.join(unpacked, folder, "muqing-player.exe"),
                             os.path.join(ROOT, "tests", "fixtures", "cbr-440hz.mp3"), env, check)

            before = {}
            for extension, (_, other) in TYPES.items():
                wine("reg", "add", rf"HKLM\Software\Classes\{extension}", "/ve", "/d", other, "/f")
                wine("reg", "add", rf"HKLM\Software\Classes\{extension}\OpenWithProgids", "/v", other, "/d", "",
                     "/f")
                before[extension] = key(r"Software\\Classes\\" + extension)
                check(before[extension] and f'@="{other}"' in before[extension],
                      f"{extension} as another program left it: {before[extension]}")

            check(wine(installer, "/S", "/D=C:\\" + TARGET) == 0, "the installer ends with exit code 0")
            check(filecmp.cmp(os.path.join(installed, "muqing-player.exe"), program, shallow=False),
                  "the installed .exe is the one built")
            check(os.path.isfile(os.path.join(installed, "LICENSE.txt")) and
                  filecmp.cmp(os.path.join(installed, "LICENSE.txt"), licence, shallow=False),
                  "the licence is installed, the project's LICENSE")
            check(os.path.isfile(os.path.join(installed, "uninstall.exe")), "the uninstaller is installed")
            check(os.path.isfile(shortcut), f"the Start menu shortcut {shortcut}")
            entry = registry().partition(UNINSTALL_KEY)[2].split("\n\n")[0]
            check('"DisplayVersion"="1.1.0.0"' in entry and
                  re.search(r'"UninstallString"=".*muqing-install-test\\\\uninstall.exe', entry),
                  f"the uninstall entry: {entry!r}")

            opened = key(APPLICATION_KEY, "shell", "open", "command")
            check(opened == [OPEN_COMMAND], f"Open with: the application's command {opened}")
            types = sorted(key(APPLICATION_KEY, "SupportedTypes") or [])
            check(types == ['".m3u"=""', '".m3u8"=""', '".mp3"=""'],
                  f"Open with: the application's supported types {types}")
            for extension, (progid, other) in TYPES.items():
                progid_key, type_key = r"Software\\Classes\\" + progid, r"Software\\Classes\\" + extension
                icon = key(progid_key, "DefaultIcon")
                check(icon == [r'@="C:\\muqing-install-test\\muqing-player.exe,0"'],
                      f"Open with: {progid}'s icon {icon}")
                check(key(progid_key, "shell", "open", "command") == [OPEN_COMMAND],
                      f"Open with: {progid}'s command")
                progids = sorted(key(type_key, "OpenWithProgids") or [])
                check(progids == sorted([f'"{progid}"=""', f'"{other}"=""']),
                      f"{extension}'s OpenWithProgids {progids}")
                check(key(type_key) == before[extension],
                      f"{extension}'s default program is untouched: {key(type_key)}")

            check(wine(os.path.join(installed, "uninstall.exe"), "/S") == 0, "the uninstaller ends with exit 0")
            check(not os.path.exists(installed), f"{installed} is gone")
            check(not os.path.exists(shortcut), "the shortcut is gone")
            check(UNINSTALL_KEY not in registry(), "the uninstall entry is gone")
            check(key(APPLICATION_KEY) is None and key(APPLICATION_KEY, "shell", "open", "command") is None,
                  "the application's key is gone")
            for extension, (progid, other) in TYPES.items():
                progid_key, type_key = r"Software\\Classes\\" + progid, r"Software\\Classes\\" + extension
                check(key(progid_key) is None and key(progid_key, "DefaultIcon") is None, f"{progid} is gone")
                progids = key(type_key, "OpenWithProgids")
                check(progids == [f'"{other}"=""'],
                      f"the other program's {extension} Open with entry stays alone: {progids}")
                check(key(type_key) == before[extension],
                      f"{extension}'s default program is untouched: {key(type_key)}")
        finally:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
