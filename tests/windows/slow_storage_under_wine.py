"""The player's .exe under Wine with its music on slow storage, on a private desktop (Xvfb, openbox, PulseAudio
with a null sink): every read of the files in one folder goes as slowly as a link of 5 MB/s (tests/slowread,
built here for the host and preloaded into Wine, whose file access reads with the C library's read and pread like
any program). A one-hour file takes seconds to read whole: meanwhile the window answers every message at once
(WM_NULL, by which Windows tells a window that is "not responding"), the sound starts, and the slider's maximum
turns from the estimate into the exact length; 删除 and 退出 while the length is measured end the reading.

Usage: slow_storage_under_wine.py MUQING-PLAYER.exe WINDOW_PROBE.exe
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import Desktop, DesktopError, wait_until  # noqa: E402
from player import make_tone_mp3  # noqa: E402
from player_under_wine import (ID_BUTTON1_EXIT, ID_LISTBOX1_PLAYLIST, TITLE, Checks, WinePlayer,  # noqa: E402
                               add_through_dialog, settled_frame, test_arguments)
from slow_storage import HOUR_SECONDS, RATE, TONE, build_slowread, make_hour_file  # noqa: E402
from sound import Recorder, clean_tone  # noqa: E402

ID_BUTTON6_DELETE = 106
ANSWER_BOUND_MS = 50
EXIT_BOUND_S = 1.0


def player_processes():
    """The Linux processes of the player under Wine."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if f.read().split(b"\0")[0].endswith(b"muqing-player.exe"):
                    found.append(pid)
        except OSError:
            pass
    return found


def readers(path):
    """Descriptors open on path in the player's processes (Wine keeps one per open file handle)."""
    target = os.path.realpath(path)
    count = 0
    for pid in player_processes():
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                count += os.readlink(f"/proc/{pid}/fd/{fd}") == target
        except OSError:
            pass
    return count


class OutputMoment(threading.Thread):
    """Waits for a process's whole output; keeps it and the monotonic moment it ended."""

    def __init__(self, proc):
        super().__init__(daemon=True)
        self.proc, self.output, self.moment = proc, "", float("inf")
        self.start()

    def run(self):
        self.output = self.proc.stdout.read()
        self.moment = time.monotonic()
        self.proc.wait()


def main():
    program, probe, prefix = test_arguments()
    check = Checks()
    failures = check.failures

    work = tempfile.mkdtemp(prefix="muqing-wine-slow-")
    try:
        slowread = build_slowread(work)
        share = os.path.join(work, "share")
        os.mkdir(share)
        hour = make_hour_file(os.path.join(share, "hour.mp3"))

        with Desktop(sound=True, name="wine-slow-storage") as desktop:
            recorder = Recorder(desktop)
            slow = {"LD_PRELOAD": slowread, "MUQING_SLOWREAD_DIR": share, "MUQING_SLOWREAD_RATE": str(RATE)}
            player = WinePlayer(desktop, program, probe, prefix, extra_env=slow)
            window = wait_until(player.x_window, 120, f"a window titled {TITLE!r}")
            settled_frame(window)
            add_through_dialog(desktop, player, hour)
            state = wait_until(lambda: (s := player.probe())["count"] == 1 and s, 20, "the list to hold the file")

            # A click on the item while the window is asked for nothing every 20 ms, for longer than the reading.
            answers = subprocess.Popen(["wine", probe, "answers", "8"], env=player.probe_env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
            time.sleep(1)
            left, top, width, _ = state["controls"][ID_LISTBOX1_PLAYLIST]
            start = recorder.frames()
            clicked = time.monotonic()
            desktop.click_at(left + width // 2, top + state["item_height"] // 2)
            # The moment the exact length turns up (the probe prints it at once) and the moment the probing
            # ends: the reading must have ended while the window was asked, or its answers prove nothing.
            exact_at = OutputMoment(subprocess.Popen(
                ["wine", probe, "maximum", str(HOUR_SECONDS), "40"], env=player.probe_env, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True))
            probed_until = OutputMoment(answers)
            heard = recorder.wait_for_window(0.1, lambda w: clean_tone(w, [TONE], 1000) == TONE, 5, "the sound")
            check(heard is not None, f"{TONE} Hz heard within 5 s of the click")
            if heard is not None:
                print(f"first sound within {time.monotonic() - clicked:.2f} s of the click", flush=True)
            estimate = player.probe()["maximum"]
            check(estimate < HOUR_SECONDS, f"the slider shows the estimate {estimate} while the file is read")
            check(readers(hour) >= 2, f"the measurement and the sound read the file ({readers(hour)})")
            exact_at.join(60)
            check(exact_at.output.strip() == f"maximum {HOUR_SECONDS}",
                  f"the exact length on the slider within 40 s: {exact_at.output!r}")
            exact = exact_at.moment - clicked
            probed_until.join(60)
            check(exact_at.moment < probed_until.moment,
                  f"the reading ended while the window was probed: the exact length came {exact:.2f} s after the "
                  f"click, the probing ended {probed_until.moment - clicked:.2f} s after it")
            out = probed_until.output
            words = out.split()
            check(len(words) == 4 and words[0] == "answers", f"the probe's answers: {out!r}")
            if len(words) == 4:
                count, longest, median = int(words[1]), float(words[2]), float(words[3])
                print(f"slow storage under Wine: estimate {estimate} s, exact {HOUR_SECONDS} s after {exact:.2f} s "
                      f"(the file alone takes {os.path.getsize(hour) / RATE:.2f} s); {count} messages, answered "
                      f"in {median:.1f} ms (median), {longest:.1f} ms at the longest", flush=True)
                check(longest <= ANSWER_BOUND_MS, f"the window took {longest:.0f} ms to answer")

            # 删除 while a second reading runs ends it, and the deleted item's track plays on. (A short track from
            # local storage between the two: the track prepared to follow the playing one is that, so that the
            # one-hour file clicked is read afresh, not taken as prepared.)
            add_through_dialog(desktop, player, make_tone_mp3(work, "tone-between", 660, 1))
            add_through_dialog(desktop, player, hour)
            state = wait_until(lambda: (s := player.probe())["count"] == 3 and s, 20, "the list to hold three items")
            item_y = top + state["item_height"] * 5 // 2
            desktop.click_at(left + width // 2, item_y)
            wait_until(lambda: readers(hour) == 2, 5, "the measurement and the sound reading the file again")
            player.click_control(ID_BUTTON6_DELETE)
            deleted = time.monotonic()
            wait_until(lambda: readers(hour) == 1, 2, "the measurement to end after 删除")
            print(f"the measurement ended within {time.monotonic() - deleted:.2f} s of 删除", flush=True)
            start = recorder.frames()
            check(recorder.wait_for_window(0.1, lambda w: clean_tone(w, [TONE], 1000) == TONE, 3, "the sound")
                  is not None, "the deleted item's track plays on")

            # 退出 during a third reading ends the program within a second, with exit code 0.
            desktop.click_at(left + width // 2, top + state["item_height"] // 2)
            wait_until(lambda: readers(hour) == 2, 5, "the measurement of the remaining item")
            x, y, w, h = player.probe()["controls"][ID_BUTTON1_EXIT]
            desktop.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2)])
            asked = time.monotonic()
            desktop.run(["xdotool", "click", "1"])
            wait_until(lambda: not player_processes(), 20, "the program to end")
            took = time.monotonic() - asked
            print(f"退出 ended the program {took:.2f} s after the click", flush=True)
            check(took <= EXIT_BOUND_S, f"退出 took {took:.2f} s with the measurement under way")
            try:
                check(player.proc.wait(timeout=20) == 0, f"退出: exit code 0, not {player.proc.returncode}")
            except subprocess.TimeoutExpired:
                check(False, "退出: run-under-wine did not end within 20 s")
            recorder.stop()
        return 1 if failures else 0
    except DesktopError as error:
        print("FAILED:", error, flush=True)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
