"""Soak of the Windows build under Wine, as the Linux build has one: the .exe plays on by itself through short
tracks mixed with files it cannot play, while the test deletes, clears, adds through the open dialog, seeks,
stops and plays at random moments from a fixed seed. The process must not die, must keep sounding while it is
left alone (but for the files it cannot play), the window must keep answering
(window_probe reads it through messages that the window's thread answers), its private memory must not grow
by more than 2 MB from the first fifth of the run to the last, and "退出" must end it with exit code 0.

Usage: soak_under_wine.py MUQING-PLAYER.exe WINDOW_PROBE.exe

MUQING_SOAK_SECONDS: how long the random use lasts after the warm-up (default 150; a long soak: 3600).
MUQING_SOAK_SEED: the seed of the random actions and their moments (default 1212).
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import Desktop, DesktopError, wait_until  # noqa: E402
from player import make_tone_mp3  # noqa: E402
from player_under_wine import (ID_BUTTON1_EXIT, ID_BUTTON2_PLAY, ID_BUTTON4_STOP, ID_LISTBOX1_PLAYLIST,  # noqa: E402
                               ID_SLIDER1_POSITION, WinePlayer, add_through_dialog)
from session_under_wine import gone, start  # noqa: E402
from sound import LoudnessWatch  # noqa: E402
from test_soak import SETTLE_S, SinkInputWatch, stall_bound, stall_report, starts_left_alone  # noqa: E402

SECONDS = float(os.environ.get("MUQING_SOAK_SECONDS", "150"))
SEED = int(os.environ.get("MUQING_SOAK_SEED", "1212"))
TONES = [(1, 330), (2, 440), (1, 550), (3, 660), (1, 770), (2, 880)]
ID_BUTTON6_DELETE, ID_BUTTON7_CLEAR = 106, 107
PRIVATE_GROWTH_LIMIT_KB = 2048


def private_kb(pid):
    """Private_Dirty and Private_Clean of the Wine process. Private_Dirty, the pages it wrote, is nearest to
    Windows' private bytes; Private_Clean is mostly the code of the program and its DLLs as it is first run,
    which Windows counts as the image's, not as private memory."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                values[line.split(":")[0]] = int(line.split()[1])
    return values.get("Private_Dirty", 0), values.get("Private_Clean", 0)


class Soak:
    def __init__(self, desktop, player, pid, files, unplayable_files, loudness, watch):
        self.desktop, self.player, self.pid, self.files = desktop, player, pid, files
        self.unplayable_files, self.loudness, self.watch = unplayable_files, loudness, watch
        self.origin = time.monotonic()
        self.closest = (0.0, float("inf"))  # the silence while left alone nearest its bound, and the bound
        self.rng = random.Random(SEED)
        self.entries = 0
        self.unplayable = 0  # how many of the entries, at most, the player cannot play
        self.counts = {}
        self.actions = []  # (start, end) of every action of the test, monotonic seconds
        self.memory = []  # (Private_Dirty, Private_Clean) in kB, sampled while the test leaves the player alone

    def alive(self, when):
        if gone(self.pid):
            raise DesktopError(f"the player died {when}")

    def act(self, name, work):
        start = time.monotonic()
        try:
            work()
        finally:
            self.actions.append((start, time.monotonic()))
        self.counts[name] = self.counts.get(name, 0) + 1
        self.alive(f"after {name}")

    def add_some(self, count):
        for path in self.rng.sample(self.files, count):
            add_through_dialog(self.desktop, self.player, path)
            self.entries += 1
            self.unplayable += path in self.unplayable_files
        wait_until(lambda: self.player.probe()["count"] == self.entries, 20, f"the list to hold {self.entries} items")

    def click_first_item(self):
        state = self.player.probe()
        if state["count"]:
            self.player.click_control(ID_LISTBOX1_PLAYLIST, dx=30, dy=2 + state["item_height"] // 2)

    def delete_selected(self):
        before = self.player.probe()
        self.player.click_control(ID_BUTTON6_DELETE)
        if before["selection"] >= 0:
            self.entries -= 1

    def clear_and_add(self):
        self.player.click_control(ID_BUTTON7_CLEAR)
        self.entries = self.unplayable = 0
        self.add_some(self.rng.randint(3, 5))
        self.click_first_item()

    def seek(self):
        left, top, width, height = self.player.probe()["controls"][ID_SLIDER1_POSITION]
        self.desktop.click_at(left + self.rng.randint(6, width - 6), top + height // 2)
        for _ in range(self.rng.randint(1, 3)):
            self.desktop.key(self.rng.choice(["Right", "Left", "Right"]))

    def stop_and_play(self):
        self.player.click_control(ID_BUTTON4_STOP)
        time.sleep(self.rng.uniform(0.1, 2.0))
        self.player.click_control(ID_BUTTON2_PLAY)

    def random_action(self):
        if self.entries < 4:
            self.act("add", lambda: self.add_some(self.rng.randint(2, 4)))
            self.act("click the first item", self.click_first_item)
            return
        name, work = self.rng.choices(
            [("seek", self.seek), ("stop and play", self.stop_and_play), ("delete", self.delete_selected),
             ("clear and add", self.clear_and_add), ("click the first item", self.click_first_item)],
            weights=[34, 26, 20, 8, 12])[0]
        self.act(name, work)

    def wait_quietly(self, seconds):
        """Leaves the player alone for a while, sampling its memory; fails as soon as the sink has been
        silent for longer than the files in the list explain (the last action and SETTLE_S after it aside)."""
        since = max([self.origin] + [b for _, b in self.actions]) + SETTLE_S
        bound = stall_bound(self.unplayable)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.alive("while playing on its own")
            self.memory.append(private_kb(self.pid))
            time.sleep(0.5)
            report = stall_report(self.loudness, since, bound, self.unplayable, self.actions, self.watch.starts(),
                                  self.origin)
            if report:
                raise DesktopError(f"{report} (actions: {self.counts})")
        silence = self.loudness.longest_silence(since)
        if silence and silence[1] - bound > self.closest[0] - self.closest[1]:
            self.closest = (silence[1], bound)


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "desktop"], check=True)
    program, probe = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    prefix = os.environ.get("MUQING_WINEPREFIX") or os.path.join(os.path.dirname(program), "wineprefix")
    folder = tempfile.mkdtemp(prefix="muqing-wine-soak-")
    files = [make_tone_mp3(folder, f"t{hz}", hz, seconds) for seconds, hz in TONES]
    empty = os.path.join(folder, "empty.mp3")
    open(empty, "wb").close()
    text = os.path.join(folder, "notes.mp3")
    with open(text, "w") as f:
        f.write("这不是一首歌。\nNot a song either.\n")
    files += [empty, text]
    try:
        with Desktop(sound=True, name="wine-soak") as desktop:
            watch = SinkInputWatch(desktop)
            loudness = LoudnessWatch(desktop)
            try:
                player, window, pid = start(desktop, program, probe, prefix)
                soak = Soak(desktop, player, pid, files, {empty, text}, loudness, watch)
                soak.act("add", lambda: soak.add_some(len(files)))
                soak.act("click the first item", soak.click_first_item)
                # Warm-up: every kind of work has run once before memory counts.
                soak.wait_quietly(4)
                soak.act("seek", soak.seek)
                soak.act("stop and play", soak.stop_and_play)
                soak.act("delete", soak.delete_selected)
                soak.act("clear and add", soak.clear_and_add)
                soak.wait_quietly(4)
                soak.memory.clear()
                since = time.monotonic()

                end = time.monotonic() + SECONDS
                while time.monotonic() < end:
                    soak.wait_quietly(soak.rng.uniform(2.0, 8.0))
                    soak.random_action()
                    # The window answers: the probe's messages come back.
                    soak.act("probe", player.probe)
                # Only the tracks the player started by itself count: those of the test's own clicks show
                # nothing of its moving on. (Told by their tones: a track that follows the last without a gap
                # starts no stream of its own.)
                streams = len([t for t in starts_left_alone(loudness.tone_starts(), soak.actions) if t >= since])

                # The median of the first fifth of the samples against that of the last fifth.
                fifth = max(1, len(soak.memory) // 5)
                first, last = (statistics.median(d for d, _ in part) for part in (soak.memory[:fifth], soak.memory[-fifth:]))
                clean = [statistics.median(c for _, c in part) for part in (soak.memory[:fifth], soak.memory[-fifth:])]
                print(f"soak under Wine: {SECONDS:.0f} s, {streams} tracks started by the player itself, {len(soak.memory)} "
                      f"memory samples, Private_Dirty {first:.0f} kB -> {last:.0f} kB (peak "
                      f"{max(d for d, _ in soak.memory)} kB), Private_Clean {clean[0]:.0f} kB -> {clean[1]:.0f} kB, "
                      f"the silence while left alone nearest its bound {soak.closest[0]:.2f} s of "
                      f"{soak.closest[1]:.1f} s, actions {soak.counts}",
                      flush=True)
                failures = []
                if streams < 10:
                    failures.append(f"the player moved on by itself only {streams} times: it hardly played on")
                if last - first > PRIVATE_GROWTH_LIMIT_KB:
                    failures.append(f"private memory grew from {first:.0f} kB to {last:.0f} kB")
                player.click_control(ID_BUTTON1_EXIT)
                status = player.proc.wait(timeout=20)
                if status != 0:
                    failures.append(f"退出 ended the player with exit code {status}, not 0")
            finally:
                loudness.stop()
                watch.close()
        for failure in failures:
            print("FAILED:", failure, flush=True)
        return 1 if failures else 0
    except (DesktopError, subprocess.TimeoutExpired) as error:
        print("FAILED:", error, flush=True)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
