"""The player's .exe under Wine in the ways a Windows PC ends or reaches it, on a private desktop (Xvfb, openbox,
trayer, PulseAudio with a null sink):
- a sound device that hangs: with the sound server frozen (SIGSTOP) while a track plays, "退出" ends the process
  within 1 s, exit code 0, ten times (a crash in half of the exits would pass unseen once in 1,024 runs);
- the end of the session: WM_QUERYENDSESSION is answered at once with TRUE, and WM_ENDSESSION ends the process
  (hidden in the tray at the time: its icon goes too), exit code 0;
- the tray by keyboard: Enter on the icon (NIN_KEYSELECT, twice, as Explorer sends it, in the version-4 layout)
  brings the hidden window back.

Usage: session_under_wine.py MUQING-PLAYER.exe WINDOW_PROBE.exe
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import Desktop, DesktopError, wait_until  # noqa: E402
from player_under_wine import (ID_BUTTON1_EXIT, ID_BUTTON5_TRAY, ID_LISTBOX1_PLAYLIST, TITLE, Checks,  # noqa: E402
                               WinePlayer, add_through_dialog, settled_frame, test_arguments, windows_path)

NIN_KEYSELECT = 0x401
HUNG_EXITS = 10


def probe_command(player, *arguments):
    r = subprocess.run(["wine", player.probe_program, *arguments], env=player.probe_env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True, timeout=60)
    if r.returncode != 0:
        raise DesktopError(f"window_probe {' '.join(arguments)} found no window (exit {r.returncode})")
    return dict((line.split(" ", 1)[0], line.split(" ")[1:]) for line in r.stdout.splitlines())


def start(desktop, program, probe, prefix, args=()):
    player = WinePlayer(desktop, program, probe, prefix, args=args)
    window = wait_until(player.x_window, 120, f"a window titled {TITLE!r}")
    settled_frame(window)
    pids = desktop.cardinals(hex(window.id), "_NET_WM_PID")
    if not pids:
        raise DesktopError("the player's window carries no _NET_WM_PID")
    return player, window, pids[0]


def gone(pid):
    """Whether the process has ended (a zombie counts: it runs no more)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def hung_device_exit(desktop, program, probe, prefix, track, check, through_dialog):
    """The track played (added through the open dialog and clicked, or named on the command line, which
    plays it at once), the sound server frozen, then 退出."""
    if through_dialog:
        player, window, pid = start(desktop, program, probe, prefix)
        add_through_dialog(desktop, player, track)
        wait_until(lambda: player.probe()["count"] == 1, 20, "the list to hold the track")
        state = player.probe()
        player.click_control(ID_LISTBOX1_PLAYLIST, dx=30, dy=2 + state["item_height"] // 2)
    else:
        player, window, pid = start(desktop, program, probe, prefix, args=(windows_path(track),))
    wait_until(lambda: player.probe()["position"] >= 2, 10, "the slider to count the playing track")
    desktop.freeze_sound_server()
    try:
        time.sleep(0.5)  # the device's buffer fills, and its next write blocks
        player.click_control(ID_BUTTON1_EXIT)
        clicked = time.monotonic()
        try:
            wait_until(lambda: gone(pid), 10, "the player's process to end with the sound server frozen")
            took = time.monotonic() - clicked
            print(f"with the sound server frozen, the process ended {took:.2f} s after 退出", flush=True)
            check(took <= 1.0, f"退出 with a hung device: the process ended after {took:.2f} s, not within 1 s")
        except DesktopError as error:
            check(False, str(error))
        status = player.proc.wait(timeout=20)
        check(status == 0, f"退出 with a hung device: exit code 0, not {status}")
    finally:
        desktop.thaw_sound_server()


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "desktop"], check=True)
    program, probe, prefix = test_arguments()
    check = Checks()
    failures = check.failures

    music = tempfile.mkdtemp(prefix="muqing-wine-session-")
    track = os.path.join(music, "tone-440.mp3")
    shutil.copy(os.path.join(ROOT, "tests", "fixtures", "cbr-440hz.mp3"), track)
    try:
        with Desktop(tray=True, sound=True, name="wine-session") as desktop:
            # A hung sound device: the server frozen while the track plays, then 退出. The crash that Wine's own
            # way of ending a process met here came in about half of the exits: HUNG_EXITS runs let a return
            # of it pass unseen once in 2^HUNG_EXITS. After the first the track comes on the command line.
            for run in range(HUNG_EXITS):
                hung_device_exit(desktop, program, probe, prefix, track, check, through_dialog=run == 0)

            # The end of the session, hidden in the tray at the time.
            player, window, pid = start(desktop, program, probe, prefix)
            player.click_control(ID_BUTTON5_TRAY)
            wait_until(lambda: not player.probe()["visible"], 10, "the window to hide")
            wait_until(lambda: desktop.tray_icons() or None, 10, "an icon in the tray")
            replies = probe_command(player, "end-session")
            print(f"the end of the session: {replies}", flush=True)
            check(replies.get("query", [None])[0] == "1", f"WM_QUERYENDSESSION answered TRUE: {replies}")
            check(int(replies.get("query", [0, 99999])[1]) < 1000 and replies.get("end", [None])[0] == "1" and
                  int(replies["end"][1]) < 1000, f"both messages answered within 1 s: {replies}")
            try:
                status = player.proc.wait(timeout=10)
                check(status == 0, f"the end of the session: exit code 0, not {status}")
            except subprocess.TimeoutExpired:
                check(False, "the end of the session: the program did not end within 10 s")
            check(not desktop.tray_icons(), f"the tray icon went with the program: {desktop.tray_icons()}")

            # Enter on the tray icon brings the window back.
            player, window, pid = start(desktop, program, probe, prefix)
            player.click_control(ID_BUTTON5_TRAY)
            wait_until(lambda: not player.probe()["visible"], 10, "the window to hide")
            wait_until(lambda: desktop.tray_icons() or None, 10, "an icon in the tray")
            probe_command(player, "tray", hex(NIN_KEYSELECT), hex(NIN_KEYSELECT))
            wait_until(lambda: player.probe()["visible"], 10, "the window to come back after Enter on the icon")
            check(len(desktop.tray_icons()) == 1, "the tray icon stays after the window is back")
            player.click_control(ID_BUTTON1_EXIT)
            status = player.proc.wait(timeout=20)
            check(status == 0, f"退出 after the tray: exit code 0, not {status}")
    except DesktopError as error:
        failures.append(str(error))
        print("FAILED:", error, flush=True)
    finally:
        shutil.rmtree(music, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
