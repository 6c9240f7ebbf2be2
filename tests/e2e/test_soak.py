"""Soak: the real program moves on by itself through a long playlist of very short tracks mixed with files it
cannot play, while the user deletes, clears, re-adds, seeks, stops and plays at random moments. The process
must not die, must keep sounding while it is left alone (but for the files it cannot play), the window must
keep answering, its resident memory must not grow, and "退出" must end it with exit code 0.

Usage: test_soak.py /path/to/muqing-player [unittest options]

MUQING_SOAK_TRACKS: how many tracks the player must start by itself (default 100; a long soak: 2000).
MUQING_SOAK_SEED: the seed of the random actions and their moments (default 1212).
"""

import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopError, Desktop, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from player import EXIT, PLAY, STOP, PlayerWindow, make_tone_mp3  # noqa: E402
from sound import LoudnessWatch  # noqa: E402

BINARY = None
TRACKS = int(os.environ.get("MUQING_SOAK_TRACKS", "100"))
SEED = int(os.environ.get("MUQING_SOAK_SEED", "1212"))
# Tones of 1 to 3 s (the player moves on after 1 or 2 ticks of a second) and two files it cannot play.
TONES = [(1, 330), (2, 440), (1, 550), (3, 660), (1, 770), (2, 880), (1, 990), (1, 1100)]
# A stream that starts this long after the test's last action started it by itself.
SETTLE_S = 1.5
# While the test leaves it alone the player plays on without a pause but for the files it cannot play: each
# is silent until the next tick of the second, and a track cut at its last tick is followed by the next at
# once. So the sink may fall silent for a second per unplayable file in the list, and this long more for
# the next stream to start sounding and a tick that comes late.
STALL_MARGIN_S = 1.0
RSS_GROWTH_LIMIT_KB = 2048
LIVENESS_EVERY_S = 30.0
LIST_ROW_Y = 8  # the first item of 列表框1, from the box's top


class SinkInputWatch:
    """When the sound server started a playback stream: the player opens one each time a track starts
    sounding (also after a seek or a resume), so every start of a playable track shows here."""

    def __init__(self, desktop):
        self._starts = []
        self._lock = threading.Lock()
        self._proc = desktop.spawn(["pactl", "subscribe"], name="pactl-subscribe", stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        for line in iter(self._proc.stdout.readline, b""):
            if re.search(rb"'new' on sink-input #\d+", line):
                with self._lock:
                    self._starts.append(time.monotonic())

    def starts(self):
        with self._lock:
            return list(self._starts)

    def close(self):
        self._proc.kill()
        self._proc.wait()
        self._thread.join(5)
        self._proc.stdout.close()


def stall_bound(unplayable):
    """The longest the sink may be silent while the player is left alone with a list that holds at most
    `unplayable` files it cannot play."""
    return unplayable + STALL_MARGIN_S


def stall_report(watch, since, bound, unplayable, actions, starts, origin):
    """A failure's message when the sink fell silent for longer than bound after the monotonic moment since
    (the end of the test's last action, and SETTLE_S), or None. The moments are told from origin on."""
    silence = watch.longest_silence(since)
    if silence is None or silence[1] <= bound:
        return None
    start, length = silence
    return (f"the player stalled: the sink was silent for {length:.2f} s from {start - origin:.2f} s on, while it "
            f"was left alone with a track to play (at most {unplayable} unplayable files in the list: at most "
            f"{bound:.1f} s); the test's last actions ended at "
            f"{[round(b - origin, 2) for _, b in actions[-3:]]} s, streams started at "
            f"{[round(t - origin, 2) for t in starts if t >= start - 5]} s")


def starts_left_alone(starts, actions):
    """The stream starts that fell while the test had left the player alone (none of its (start, end)
    actions, nor SETTLE_S after one, was under way): the player moved on by itself."""
    return [t for t in starts if not any(a - 0.2 <= t <= b + SETTLE_S for a, b in actions)]


class SoakTest(unittest.TestCase):

    def setUp(self):
        self.desktop = Desktop(sound=True, artifacts=artifacts_dir(BINARY), name="soak")
        self.desktop.__enter__()
        self.addCleanup(self.desktop.close)
        self.folder = tempfile.mkdtemp(prefix="soak-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.files = [make_tone_mp3(self.folder, f"t{hz}", hz, seconds) for seconds, hz in TONES]
        empty = os.path.join(self.folder, "empty.mp3")
        open(empty, "wb").close()
        text = os.path.join(self.folder, "notes.mp3")
        with open(text, "w") as f:
            f.write("这不是一首歌。\nNot a song either.\n")
        self.files += [empty, text]
        self.unplayable_files = {empty, text}

        self.program = self.desktop.start_program(BINARY)
        self.addCleanup(self.program.stop)
        self.player = PlayerWindow(self.desktop, self.program)
        self.watch = SinkInputWatch(self.desktop)
        self.addCleanup(self.watch.close)
        self.loudness = LoudnessWatch(self.desktop)
        self.addCleanup(self.loudness.stop)
        self.origin = time.monotonic()
        self.closest = (0.0, float("inf"))  # the silence while left alone nearest its bound, and the bound
        self.rng = random.Random(SEED)
        self.actions = []  # (start, end) of every action of the test, monotonic seconds
        self.entries = 0  # how many items the list holds, as far as the test's actions tell
        self.unplayable = 0  # how many of them, at most, the player cannot play
        self.rss = []  # (monotonic time, VmRSS in kB), sampled while the test does nothing
        self.counts = {}

    # -- what the test observes ------------------------------------------------------------------------

    def vm_rss_kb(self):
        with open(f"/proc/{self.program.pid}/status") as f:
            return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.MULTILINE).group(1))

    def assertAlive(self, when):
        if not self.program.running():
            self.fail(f"the program died ({when}) with {self.program.proc.returncode}:\n{self.program.log()}")

    def auto_starts(self):
        """Tracks that began to sound while the test had left the player alone: the player moved on by itself.
        (Told by their tones: a track that follows the last without a gap starts no stream of its own.)"""
        return starts_left_alone(self.loudness.tone_starts(), self.actions)

    def assertAnswers(self):
        """The event loop runs: a click on the menu title "帮助" opens its menu, Escape closes it."""
        x, y, _, _ = self.player.window.client_geometry()
        before = self.player.visible_windows()
        self.desktop.click_at(x + 20 + 38, y + self.player.menu_height // 2)
        try:
            menu = wait_until(lambda: self.player.visible_windows() - before, 10, "the 帮助 menu to open")
            self.desktop.key("Escape")
            wait_until(lambda: not (self.player.visible_windows() & menu), 10, "the 帮助 menu to close")
        except DesktopError as e:
            self.assertAlive("a click on the menu")
            self.fail(f"the window stopped answering: {e}")

    # -- what the user does ----------------------------------------------------------------------------

    def act(self, name, work):
        start = time.monotonic()
        try:
            work()
        finally:
            self.actions.append((start, time.monotonic()))
        self.counts[name] = self.counts.get(name, 0) + 1
        self.assertAlive(f"after {name}")

    def add_file(self, path):
        try:
            self.player.add_through_dialog(path)
        except DesktopError:
            self.desktop.screenshot("soak-dialog-stuck")
            raise
        # The field's completer may leave its popup up; Escape closes it and does nothing to the window.
        self.desktop.key("Escape")
        self.entries += 1
        self.unplayable += path in self.unplayable_files

    def add_some(self, count):
        for path in self.rng.sample(self.files, count):
            self.add_file(path)

    def click_first_item(self):
        self.player.click_control("列表框1", dy=LIST_ROW_Y)

    def delete_selected(self):
        self.player.click_control("按钮6")
        self.entries = max(0, self.entries - 1)

    def clear_and_readd(self):
        self.player.click_control("按钮7")
        self.entries = self.unplayable = 0
        time.sleep(self.rng.uniform(0.2, 2.0))
        self.add_some(self.rng.randint(3, 6))
        self.click_first_item()

    def seek(self):
        # A click on the groove steps a page; then the arrow keys move the handle a second at a time.
        x, y, width, height = self.player.control_rect("滑块条1")
        self.desktop.click_at(x + self.rng.randint(4, width - 4), y + height // 2)
        for _ in range(self.rng.randint(1, 4)):
            self.desktop.key(self.rng.choice(["Right", "Left", "Right"]))
            time.sleep(self.rng.uniform(0.0, 0.6))

    def stop_and_play(self):
        self.player.click_control(STOP)
        time.sleep(self.rng.uniform(0.1, 2.5))
        self.player.click_control(PLAY)

    def random_action(self):
        if self.entries < 5:
            self.act("re-add", lambda: self.add_some(self.rng.randint(2, 5)))
            return
        name, work = self.rng.choices(
            [("seek", self.seek), ("stop and play", self.stop_and_play), ("delete", self.delete_selected),
             ("clear and re-add", self.clear_and_readd), ("click the first item", self.click_first_item)],
            weights=[36, 26, 20, 6, 12])[0]
        self.act(name, work)

    # -- the soak --------------------------------------------------------------------------------------

    def wait_quietly(self, seconds):
        """Leaves the player alone for a while, sampling its memory; fails as soon as the sink has been
        silent for longer than the files in the list explain (the last action and SETTLE_S after it aside):
        a stall of any length, also one that a later action would have ended."""
        since = max([self.origin] + [b for _, b in self.actions]) + SETTLE_S
        bound = stall_bound(self.unplayable)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.assertAlive("while playing on its own")
            self.rss.append((time.monotonic(), self.vm_rss_kb()))
            time.sleep(0.5)
            report = stall_report(self.loudness, since, bound, self.unplayable, self.actions, self.watch.starts(),
                                  self.origin)
            if report:
                self.fail(f"{report} (actions: {self.counts})")
        silence = self.loudness.longest_silence(since)
        if silence and silence[1] - bound > self.closest[0] - self.closest[1]:
            self.closest = (silence[1], bound)

    def test_plays_on_through_random_use_without_dying_or_growing(self):
        self.act("add", lambda: self.add_some(len(self.files)))
        self.act("click the first item", self.click_first_item)
        # Warm-up: every kind of work has run once before memory counts (the dialog, the sound stream).
        self.wait_quietly(6)
        self.act("seek", self.seek)
        self.act("stop and play", self.stop_and_play)
        self.wait_quietly(6)
        warm = len(self.auto_starts())
        self.rss.clear()

        deadline = time.monotonic() + 60 + TRACKS * 4.0
        next_check = time.monotonic() + LIVENESS_EVERY_S
        while len(self.auto_starts()) - warm < TRACKS:
            if time.monotonic() > deadline:
                self.fail(f"the player moved on by itself only {len(self.auto_starts()) - warm} times of "
                          f"{TRACKS} (actions: {self.counts})")
            self.wait_quietly(self.rng.uniform(3.0, 13.0))
            self.random_action()
            if time.monotonic() >= next_check:
                self.act("liveness", self.assertAnswers)
                next_check = time.monotonic() + LIVENESS_EVERY_S
        self.act("liveness", self.assertAnswers)
        moved_on = len(self.auto_starts()) - warm

        # Memory: the median of the first fifth of the samples against that of the last fifth.
        fifth = max(1, len(self.rss) // 5)
        first = statistics.median(kb for _, kb in self.rss[:fifth])
        last = statistics.median(kb for _, kb in self.rss[-fifth:])
        print(f"\nsoak: {moved_on} tracks started by the player itself, {len(self.watch.starts())} streams in all, "
              f"{len(self.rss)} memory samples over {self.rss[-1][0] - self.rss[0][0]:.0f} s, VmRSS {first:.0f} kB "
              f"-> {last:.0f} kB (peak {max(kb for _, kb in self.rss)} kB), the silence while left alone nearest its "
              f"bound {self.closest[0]:.2f} s of {self.closest[1]:.1f} s, actions {self.counts}",
              file=sys.stderr)
        self.assertLessEqual(last - first, RSS_GROWTH_LIMIT_KB,
                             f"resident memory grew from {first:.0f} kB to {last:.0f} kB")

        self.player.click_control(EXIT)
        code = self.program.wait(10)
        self.assertIsNotNone(code, "退出 did not end the program within 10 s")
        self.assertEqual(code, 0, self.program.log())


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
