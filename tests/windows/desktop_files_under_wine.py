"""Files from the desktop on the player's .exe under Wine, on a private desktop with a sound server: a start
with two files on its command line (one named in Chinese) lists both, numbered, and plays the first (heard on
the sink); a second start with a third file, the window hidden in the tray meanwhile, hands it to the first
window (appended, played, the window back) and ends with exit code 0 within 2 s without showing a window of
its own; a second start that the player, stopped, cannot answer opens its own window with its file within
7 s, and the player, woken, leaves the late message alone; a GBK playlist of a Chinese Windows player opened
with the player appends its Chinese names in order and plays the first.

Usage: desktop_files_under_wine.py MUQING-PLAYER.exe WINDOW_PROBE.exe
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import Desktop, wait_until  # noqa: E402
from player_under_wine import (ID_BUTTON5_TRAY, TITLE, Checks, WinePlayer, test_arguments,  # noqa: E402
                               windows_path)
from sound import Recorder, tone_amplitude  # noqa: E402

HEARD = 1638.0           # a tenth of the fixtures' amplitude
HAND_OVER_TIMEOUT = 2.0  # a second start with files ends within this long
# A second start that the running player cannot answer shows its own window within this long: the player gives
# the message 2 s and a second of grace, and Wine starts a process with its window in under 4 s more even on
# a loaded machine; a start that hangs on the message does not.
OWN_WINDOW_BOUND_S = 7.0


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "desktop"], check=True)
    program, probe, prefix = test_arguments()
    check = Checks()
    failures = check.failures

    music = tempfile.mkdtemp(prefix="muqing-wine-files-")
    tracks = {"tone-440.mp3": 440, "晴天-550.mp3": 550, "third-660.mp3": 660}
    fixtures = {"tone-440.mp3": "cbr-440hz.mp3", "晴天-550.mp3": "vbr-xing-550hz.mp3",
                "third-660.mp3": "cbr-info-660hz.mp3"}
    for name, fixture in fixtures.items():
        shutil.copy(os.path.join(ROOT, "tests", "fixtures", fixture), os.path.join(music, name))
    os.mkdir(os.path.join(music, "周杰伦"))
    shutil.copy(os.path.join(ROOT, "tests", "fixtures", "vbr-notag-770hz.mp3"),
                os.path.join(music, "周杰伦", "晴天-770.mp3"))
    # As a Chinese Windows player writes it: GBK, CRLF, #EXTINF, a name from the playlist's folder with a
    # backslash, a name from the root with its drive, a stream and a missing file.
    entries = ["#EXTM3U", "#EXTINF:3,周杰伦 - 晴天", "周杰伦\\晴天-770.mp3", "http://radio.example/live",
               windows_path(os.path.join(music, "tone-440.mp3")), "missing.mp3"]
    with open(os.path.join(music, "歌单.m3u"), "wb") as f:
        f.write("\r\n".join(entries).encode("gbk") + b"\r\n")
    try:
        with Desktop(tray=True, sound=True, name="wine-desktop-files") as desktop:
            recorder = Recorder(desktop)
            player = WinePlayer(desktop, program, probe, prefix,
                                args=[windows_path(os.path.join(music, n)) for n in ("tone-440.mp3", "晴天-550.mp3")])
            wait_until(player.x_window, 120, f"a window titled {TITLE!r}")
            wait_until(lambda: player.probe()["count"] == 2, 20, "the two files listed")
            state = player.probe()
            check(state["items"] == ["1.tone-440.mp3", "2.晴天-550.mp3"], f"the numbered items: {state['items']}")
            check(state["selection"] == 0, f"the first item selected: {state['selection']}")
            heard = recorder.wait_for_window(0.05, lambda s: tone_amplitude(s, 440) > HEARD, 10, "the 440 Hz tone")
            check(heard is not None, "the first file sounds on the sink")

            player.click_control(ID_BUTTON5_TRAY)
            wait_until(lambda: not player.probe()["visible"], 10, "the window to hide into the tray")

            # The second start, in the same prefix and wineserver, from the music's folder with a relative name.
            started = time.monotonic()
            second = subprocess.Popen(["wine", program, "third-660.mp3", "missing.mp3"], env=player.probe_env,
                                      cwd=music, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            shown = set()
            while second.poll() is None and time.monotonic() - started < HAND_OVER_TIMEOUT + 10:
                r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(second.pid)],
                                   env=player.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                shown.update(r.stdout.split())
                time.sleep(0.02)
            elapsed = time.monotonic() - started
            code = second.wait(10)
            print(f"the second start ended after {elapsed:.2f} s with exit code {code}", flush=True)
            check(code == 0, f"the second start's exit code {code}")
            check(elapsed < HAND_OVER_TIMEOUT, f"the second start ended within 2 s: {elapsed:.2f} s")
            check(not shown, f"the second start showed no window of its own: {shown}")
            # Appended and played once looked up, after the answer; the checks below read the state at the end.
            deadline = time.monotonic() + 10
            state = player.probe()
            while not (state["count"] == 3 and state["selection"] == 2) and time.monotonic() < deadline:
                time.sleep(0.1)
                state = player.probe()
            check(state["items"] == ["1.tone-440.mp3", "2.晴天-550.mp3", "3.third-660.mp3"],
                  f"the items after the hand-over: {state['items']}")
            check(state["selection"] == 2, f"the handed-over item selected: {state['selection']}")
            check(state["visible"], "the window is back from the tray")
            heard = recorder.wait_for_window(0.05, lambda s: tone_amplitude(s, 660) > HEARD, 10, "the 660 Hz tone")
            check(heard is not None, "the handed-over file sounds on the sink")
            desktop.screenshot("wine-desktop-files")

            # The player stopped: the second start waits at most 2 s for an answer, then opens its own window.
            window = player.x_window()
            pids = desktop.cardinals(window.id, "_NET_WM_PID") if window else []
            if check(pids, "the window carries its process id"):
                os.kill(pids[0], signal.SIGSTOP)
                try:
                    started = time.monotonic()
                    own = subprocess.Popen(["wine", program, "tone-440.mp3"], env=player.probe_env, cwd=music,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)

                    def own_window():
                        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(own.pid)],
                                           env=player.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           text=True)
                        return r.stdout.split()

                    shown = wait_until(own_window, 30, "the second start's own window")
                    took = time.monotonic() - started
                    print(f"the second start's own window after {took:.2f} s", flush=True)
                    check(shown and own.poll() is None, "the second start opened its own window and runs on")
                    check(took <= OWN_WINDOW_BOUND_S, f"facing a stopped player, the second start showed its own "
                                                      f"window within {OWN_WINDOW_BOUND_S:g} s: {took:.2f} s")
                finally:
                    os.kill(pids[0], signal.SIGCONT)
                own.terminate()
                own.wait(10)
                time.sleep(2)
                state = player.probe()
                check(state["count"] == 3, f"the woken player left the late message alone: {state['items']}")

            # The playlist opened with the player, which runs: handed over, its entries appended in order.
            try:
                code = subprocess.run(["wine", program, "歌单.m3u"], env=player.probe_env, cwd=music,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=30).returncode
            except subprocess.TimeoutExpired:
                code = None
            check(code == 0, f"the start with the playlist handed it over and ended: exit code {code}")
            deadline = time.monotonic() + 10
            state = player.probe()
            while not (state["count"] == 5 and state["selection"] == 3) and time.monotonic() < deadline:
                time.sleep(0.1)
                state = player.probe()
            check(state["items"][3:] == ["4.晴天-770.mp3", "5.tone-440.mp3"],
                  f"the playlist's items, in order: {state['items']}")
            check(state["selection"] == 3, f"the playlist's first item selected: {state['selection']}")
            heard = recorder.wait_for_window(0.05, lambda s: tone_amplitude(s, 770) > HEARD, 10, "the 770 Hz tone")
            check(heard is not None, "the playlist's first file sounds on the sink")
    finally:
        shutil.rmtree(music, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
