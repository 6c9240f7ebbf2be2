"""Files from the desktop on the real program: files named on the command line, a second start handing its
files to the running player over the private session bus of the test desktop, a second start that finds no
player to answer, several files picked at once in the open dialog's own process, a GBK playlist on the
command line, and a command line of bad names. What the player lists is read through the accessibility tree, what it plays recorded from the null sink.

Usage: test_desktop_files.py /path/to/muqing-player [unittest options]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accessibility import ScreenReader  # noqa: E402
from desktop import (Desktop, DesktopError, Program, artifacts_dir, end_on_termination,  # noqa: E402
                     program_from_argv, wait_until)
from player import TITLE, TRAY, AccessiblePlayer, PlayerWindow, make_tone_mp3  # noqa: E402
from sound import Recorder, clean_tone, windows  # noqa: E402

BINARY = None
DESKTOP = READER = RECORDER = None
FOLDER = None
TONES = {"tone-440.mp3": 440, "晴天-660.mp3": 660, "third-880.mp3": 880}
HAND_OVER_TIMEOUT = 2.0  # a second start with files ends within this long
# A second start that the running player cannot answer shows its own window within this long: the player gives
# the call 2 s and a second of grace, and a start of its own takes well under 3 s more even on a loaded
# machine; a start that hangs on the call (D-Bus's own timeout is 25 s) does not.
OWN_WINDOW_BOUND_S = 6.0
SKIP_LINE = b"muqing-player: not a readable file or folder, skipped: "


def setUpModule():
    global DESKTOP, READER, RECORDER, FOLDER
    DESKTOP = Desktop(tray=True, sound=True, accessibility=True,
                      artifacts=os.path.join(artifacts_dir(BINARY), "desktop-files"), name="desktop-files")
    DESKTOP.__enter__()
    unittest.addModuleCleanup(DESKTOP.close)
    READER = ScreenReader(DESKTOP)
    RECORDER = Recorder(DESKTOP)
    unittest.addModuleCleanup(RECORDER.stop)
    FOLDER = tempfile.mkdtemp(prefix="muqing-e2e-files-")
    unittest.addModuleCleanup(shutil.rmtree, FOLDER, True)
    for name, frequency in TONES.items():
        make_tone_mp3(FOLDER, name[:-4], frequency, 30)


def heard_tone(seconds=1.5, timeout=6):
    """The tone that sounds cleanly for `seconds` on the sink within timeout s, or None."""
    found = RECORDER.wait_for_window(
        seconds, lambda s: len({clean_tone(w, sorted(TONES.values()), 1000) for w in windows(s, 0.25)}) == 1
        and clean_tone(s, sorted(TONES.values()), 1000) is not None, timeout, "a clean tone")
    if found is None:
        return None
    return clean_tone(RECORDER.samples(found - 1, found - 1 + int(seconds * 44100)), sorted(TONES.values()), 1000)


class DesktopFilesTest(unittest.TestCase):

    def setUp(self):
        self.name = self.id().rsplit(".", 1)[-1]
        self.runs = 0

    def start(self, *args, env=None, cwd=None):
        """Starts the player with args; returns the Program (not waiting for a window)."""
        self.runs += 1
        name = f"{self.name}-{self.runs}"
        environment = DESKTOP.base_env()
        environment["QT_QPA_PLATFORM"] = "xcb"
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        environment.update(env or {})
        proc = DESKTOP.spawn([BINARY, *args], name=name, env=environment, cwd=cwd or FOLDER)
        program = Program(DESKTOP, proc, os.path.join(DESKTOP.logs, f"{name}.log"))
        self.addCleanup(program.stop)
        return program

    def player(self, program):
        window = PlayerWindow(DESKTOP, program)
        return AccessiblePlayer(program, window, READER.application(program.pid))

    def item_names(self, player):
        return [item.name for item in player.items()]

    def wait_for_items(self, player, names, what):
        try:
            wait_until(lambda: self.item_names(player) == names, 10, what)
        except DesktopError:
            self.assertEqual(self.item_names(player), names, what)

    def visible_windows_of(self, pid):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=DESKTOP.base_env(),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return r.stdout.split()

    def hand_over(self, *args, cwd=None):
        """A second start with args: returns its exit code and the windows it showed while it ran."""
        started = time.monotonic()
        second = self.start(*args, cwd=cwd)
        shown = set()
        while second.running() and time.monotonic() - started < HAND_OVER_TIMEOUT + 3:
            shown.update(self.visible_windows_of(second.pid))
            time.sleep(0.02)
        elapsed = time.monotonic() - started
        code = second.wait(0)
        self.assertLess(elapsed, HAND_OVER_TIMEOUT, f"the second start took {elapsed:.2f} s: {second.log()}")
        return code, shown, second

    def test_files_on_the_command_line_then_a_second_start_hands_its_file_over(self):
        first = self.start(os.path.join(FOLDER, "tone-440.mp3"), "晴天-660.mp3")
        player = self.player(first)
        self.wait_for_items(player, ["1.tone-440.mp3", "2.晴天-660.mp3"], "both files listed, numbered")
        self.assertEqual(player.selected_rows(), [0])
        self.assertEqual(heard_tone(), 440, "the first file plays")

        # The window in the tray: the hand-over brings it back.
        DESKTOP.click_at(*player.frame.find("push button", "托盘图标").centre())
        wait_until(lambda: not player.window.window.viewable(), 5, "the window to hide into the tray")

        code, shown, _ = self.hand_over("third-880.mp3", "no-such.mp3")
        self.assertEqual(code, 0)
        self.assertEqual(shown, set(), "the second start showed a window of its own")
        self.wait_for_items(player, ["1.tone-440.mp3", "2.晴天-660.mp3", "3.third-880.mp3"],
                            "the third file appended to the first window")
        wait_until(lambda: player.window.window.viewable(), 5, "the window back from the tray")
        self.assertEqual(player.selected_rows(), [2])
        self.assertEqual(heard_tone(), 880, "the handed-over file plays")
        self.assertTrue(first.running())

    def window_shown_after(self, started, program):
        """Seconds from the monotonic moment started until the program's window is framed and shown (failing
        after 30 s)."""
        DESKTOP.find_window(program, TITLE, timeout=30)
        return time.monotonic() - started

    def test_a_second_start_that_no_player_answers_opens_its_own_window(self):
        started = time.monotonic()
        first = self.start()
        alone = self.window_shown_after(started, first)
        first_player = self.player(first)
        with self.subTest("the running player does not answer (stopped)"):
            os.kill(first.pid, signal.SIGSTOP)
            try:
                started = time.monotonic()
                second = self.start("tone-440.mp3")
                took = self.window_shown_after(started, second)
                print(f"\na start shows its window after {alone:.2f} s; a second start facing a stopped player "
                      f"after {took:.2f} s", file=sys.stderr)
                self.assertLessEqual(took, OWN_WINDOW_BOUND_S,
                                     f"a second start facing a stopped player showed its window after {took:.2f} s")
                player = self.player(second)
                self.wait_for_items(player, ["1.tone-440.mp3"], "the file in the second start's own window")
            finally:
                os.kill(first.pid, signal.SIGCONT)
            second.stop()
            # Woken, the first player finds the call too late and leaves the file to the other window.
            time.sleep(1)
            self.assertEqual(self.item_names(first_player), [])
        with self.subTest("no session bus"):
            # Without a session bus no screen reader reaches it either: its window and its sound tell.
            third = self.start("晴天-660.mp3", env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
            PlayerWindow(DESKTOP, third)
            self.assertEqual(heard_tone(), 660, "the file plays in the window of its own")
            third.stop()
        with self.subTest("a start without files opens a window of its own, as always"):
            fourth = self.start()
            player = self.player(fourth)
            self.assertEqual(self.item_names(player), [])
            self.assertTrue(first.running())

    def count_in(self, player, name):
        """How many of the player's items are the file name."""
        return sum(item.split(".", 1)[1] == name for item in self.item_names(player))

    def settled(self, program):
        """"ended" once the start has ended, "window" once it shows a window of its own, else None."""
        if not program.running():
            return "ended"
        return "window" if self.visible_windows_of(program.pid) else None

    def test_a_second_start_against_a_player_stopped_around_the_deadline_leaves_its_file_in_one_player(self):
        # The running player stopped from the second start on, for a while around the two seconds the call
        # gives it: woken, it takes the call in time or refuses it late, and the second start does the other.
        first = self.start()
        first_player = self.player(first)
        outcomes = []
        for i, stopped_for in enumerate([1.0, 1.9, 2.2, 2.5, 4.0]):
            name = f"race-{i}.mp3"
            shutil.copy(os.path.join(FOLDER, "tone-440.mp3"), os.path.join(FOLDER, name))
            os.kill(first.pid, signal.SIGSTOP)
            try:
                second = self.start(name)
                time.sleep(stopped_for)
            finally:
                os.kill(first.pid, signal.SIGCONT)
            outcome = wait_until(lambda: self.settled(second), 10, "the second start to end or show its window")
            outcomes.append(outcome)
            if outcome == "ended":
                self.assertEqual(second.wait(0), 0, second.log())
                wait_until(lambda: self.count_in(first_player, name) > 0, 10, f"{name} in the first player")
            else:
                wait_until(lambda: self.count_in(self.player(second), name) > 0, 10, f"{name} in its own window")
            # A call taken late would show by now.
            time.sleep(1)
            holders = self.count_in(first_player, name) + (
                self.count_in(self.player(second), name) if second.running() else 0)
            self.assertEqual(holders, 1, f"stopped for {stopped_for} s: {outcome}; {name} listed {holders} times")
            second.stop()
        print(f"\nhand-over against a player stopped for 1.0, 1.9, 2.2, 2.5, 4.0 s: {outcomes}", file=sys.stderr)
        self.assertEqual(outcomes[0], "ended", "a player woken in time takes the files")
        self.assertEqual(outcomes[-1], "window", "a player woken late leaves the files to the second start")

    def test_many_starts_at_once_each_file_in_exactly_one_player(self):
        # As when "Open with" starts one player per file and none runs yet: one of them takes the name and the
        # others hand their files over to it, or open their own windows when it does not answer in time.
        names = [f"many-{i}.mp3" for i in range(6)]
        for name in names:
            shutil.copy(os.path.join(FOLDER, "third-880.mp3"), os.path.join(FOLDER, name))
        starts = [self.start(name) for name in names]
        outcomes = [wait_until(lambda p=p: self.settled(p), 20, "each start to end or show its window")
                    for p in starts]
        for p, outcome in zip(starts, outcomes):
            if outcome == "ended":
                self.assertEqual(p.wait(0), 0, p.log())
        players = [self.player(p) for p in starts if p.running()]

        def counts():
            return [sum(self.count_in(player, name) for player in players) for name in names]

        wait_until(lambda: all(counts()), 15, "every file listed")
        time.sleep(1)
        print(f"\n{len(names)} starts at once: {outcomes.count('ended')} handed over, {len(players)} windows",
              file=sys.stderr)
        self.assertEqual(counts(), [1] * len(names), "each file listed once, in one player")

    def test_several_files_typed_into_the_open_dialog_are_appended_in_order(self):
        program = self.start()
        player = self.player(program)
        # Typed by xdotool, which cannot be trusted with Chinese: the Chinese name comes on the command line.
        shutil.copy(os.path.join(FOLDER, "晴天-660.mp3"), os.path.join(FOLDER, "second 660.mp3"))
        names = ["third-880.mp3", "second 660.mp3", "tone-440.mp3"]
        typed = " ".join(f'"{os.path.join(FOLDER, n)}"' for n in names)
        player.window.add_through_dialog(typed, field_ready=player.file_name_field_focused)
        self.wait_for_items(player, [f"{i + 1}.{n}" for i, n in enumerate(names)], "the three files, in order")
        self.assertEqual(player.selected_rows(), [])

    def test_a_gbk_playlist_on_the_command_line_lists_its_entries_and_plays_the_first(self):
        # As a Chinese Windows player writes it: GBK, CRLF, #EXTINF, backslashes, names from its own folder.
        lists = os.path.join(FOLDER, "歌单")
        os.makedirs(lists, exist_ok=True)
        with open(os.path.join(lists, "other.m3u"), "w") as f:
            f.write("../tone-440.mp3\n")
        entries = ["#EXTM3U", "#EXTINF:30,周杰伦 - 晴天", "..\\晴天-660.mp3", "http://radio.example/live",
                   os.path.join(FOLDER, "third-880.mp3"), "other.m3u", "missing.mp3"]
        with open(os.path.join(lists, "list.m3u"), "wb") as f:
            f.write("\r\n".join(entries).encode("gbk") + b"\r\n")
        program = self.start(os.path.join("歌单", "list.m3u"))
        player = self.player(program)
        self.wait_for_items(player, ["1.晴天-660.mp3", "2.third-880.mp3"], "the playlist's files, in order")
        self.assertEqual(player.selected_rows(), [0])
        self.assertEqual(heard_tone(), 660, "the playlist's first file plays")
        # One line on standard error for each entry left out.
        expected = ["muqing-player: not a local file, skipped: http://radio.example/live",
                    "muqing-player: a playlist named in a playlist, not followed: " + os.path.join(lists, "other.m3u"),
                    SKIP_LINE.decode() + os.path.join(lists, "missing.mp3")]
        wait_until(lambda: all(line + "\n" in program.log() for line in expected), 10, "the lines for the entries")

    def test_bad_names_on_the_command_line_are_skipped_and_the_readable_files_added(self):
        bad = tempfile.mkdtemp(prefix="bad-", dir=FOLDER)
        text = os.path.join(bad, "not really.mp3")
        with open(text, "w") as f:
            f.write("no sound in here\n")
        odd = os.path.join(bad, 'a "quoted"\nname.mp3')
        shutil.copy(os.path.join(FOLDER, "tone-440.mp3"), odd)
        fifo = os.path.join(bad, "pipe.mp3")
        os.mkfifo(fifo)
        os.mkdir(os.path.join(bad, "empty folder"))
        names, readable, skipped = [], [], []
        for i in range(1000):
            kind = i % 5
            if kind == 0:
                names.append(odd)
                readable.append(os.path.basename(odd))
            elif kind == 1:
                names.append(text)
                readable.append(os.path.basename(text))
            elif kind == 2:
                names.append(os.path.join(bad, f"missing-{i}.mp3"))
                skipped.append(names[-1])
            elif kind == 3:
                names.append(fifo)
                skipped.append(fifo)
            else:
                names.append(os.path.join(bad, "empty folder"))
        names += ["--open-file-dialog", "-style", "--"]
        skipped += ["--open-file-dialog", "-style", "--"]
        program = self.start(*names)
        player = self.player(program)
        expected = [f"{i + 1}.{n}" for i, n in enumerate(readable)]
        wait_until(lambda: len(player.items()) == len(expected), 20, "the readable files listed")
        self.assertEqual(self.item_names(player)[:4], expected[:4])
        self.assertEqual(self.item_names(player)[-1], expected[-1])
        self.assertEqual(player.selected_rows(), [0])
        # One line on standard error for each skipped name, the newline of none of them breaking its line.
        with open(program.log_path, "rb") as f:
            log = f.read()
        lines = [line for line in log.split(b"\n") if line.startswith(SKIP_LINE)]
        self.assertEqual([line[len(SKIP_LINE):].decode() for line in lines], skipped)
        # The window still answers: the item played is the first, and 托盘图标 hides it.
        DESKTOP.click_at(*player.frame.find("push button", "托盘图标").centre())
        wait_until(lambda: not player.window.window.viewable(), 5, "the window to answer a click")

    def test_a_command_line_past_the_bound_of_names(self):
        # 10,000 names are taken at once; of the rest one line says how many were left out.
        names = ["tone-440.mp3"] + [os.path.join(FOLDER, "gone", f"{i}.mp3") for i in range(10_002)]
        program = self.start(*names)
        player = self.player(program)
        self.wait_for_items(player, ["1.tone-440.mp3"], "the one readable file listed")
        wait_until(lambda: "muqing-player: too many names at once, 3 left out\n" in program.log(), 10,
                   "the line for the names left out")
        with open(program.log_path, "rb") as f:
            self.assertEqual(f.read().count(SKIP_LINE), 9_999)


if __name__ == "__main__":
    end_on_termination()
    BINARY = program_from_argv()
    unittest.main(verbosity=2)
