"""The player with its music on slow storage, on a private desktop: every read of the files in one folder goes
as slowly as a link of 5 MB/s (tests/slowread, preloaded into the player as into any program), as from a network
share or a USB stick. A one-hour file takes seconds to read whole; meanwhile the window answers at once, the sound
starts, and the slider's maximum turns from the estimate into the exact length. How long the window takes to
answer is timed on the screen reader's questions, which the window's own thread answers. Deleting the item or "退出" while
the length is measured ends the measurement; a track whose first frame tells too short a length does not move on
before its real end. Names handed over by a second start are looked up on storage whose every look-up takes
0.4 s, or never answers: the second start has its answer at once, and the window's thread stays within 50 ms of
its event loop throughout (written down inside the player by tests/slowread, without its waits for a CPU).

Usage: test_slow_storage.py /path/to/muqing-player /path/to/slowread.so [unittest options]
"""

import os
import select
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accessibility import ScreenReader  # noqa: E402
from desktop import Desktop, Program, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from player import EXIT, AccessiblePlayer, PlayerWindow, make_tone_mp3  # noqa: E402
from slow_storage import HOUR_SECONDS, PIECE, RATE, TONE, make_hour_file  # noqa: E402
from sound import Recorder, clean_tone  # noqa: E402

BINARY = SLOWREAD = None
LOUD = 1000
ANSWER_BOUND_S = 0.05  # the window answers within this long at the longest while the file is read
SOUND_BOUND_S = 1.0    # the sound starts within this long of the click (device and sink included)
EXIT_BOUND_S = 1.0
EXIT_CAPTION = "退出"

DESKTOP = READER = RECORDER = None
FOLDER = SLOW = HOUR = None


def setUpModule():
    global DESKTOP, READER, RECORDER, FOLDER, SLOW, HOUR
    DESKTOP = Desktop(sound=True, accessibility=True, artifacts=os.path.join(artifacts_dir(BINARY), "slow-storage"),
                      name="slow-storage-desktop")
    DESKTOP.__enter__()
    unittest.addModuleCleanup(DESKTOP.close)
    READER = ScreenReader(DESKTOP)
    RECORDER = Recorder(DESKTOP)
    unittest.addModuleCleanup(lambda: RECORDER.stop())
    FOLDER = tempfile.mkdtemp(prefix="muqing-e2e-slow-")
    unittest.addModuleCleanup(shutil.rmtree, FOLDER, True)
    SLOW = os.path.join(FOLDER, "share")
    os.mkdir(SLOW)
    HOUR = make_hour_file(os.path.join(SLOW, "hour.mp3"))


def descriptors_on(pid, path):
    """How many of the process's descriptors are open on path: the player's readers of the file."""
    target = os.path.realpath(path)
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}") == target
        except OSError:
            pass
    return count


class Player(AccessiblePlayer):
    def click_item(self, row):
        DESKTOP.click_at(*self.items()[row].centre())

    def press(self, caption):
        DESKTOP.click_at(*self.frame.find("push button", caption).centre())

    def readers(self):
        return descriptors_on(self.program.pid, HOUR)


def longest_away(answers, start, end):
    """The player's window thread's longest stay away from its event loop between start and end (monotonic
    seconds), in ms: (wall clock, without its waits for a CPU); tests/slowread wrote each one down."""
    longest = (0.0, 0.0)
    if os.path.exists(answers):
        with open(answers) as f:
            for line in f:
                _, away_from, away_to, wall, own = line.split()
                if float(away_to) >= start and float(away_from) <= end:
                    longest = (max(longest[0], float(wall)), max(longest[1], float(own)))
    return longest


class SlowStorageTest(unittest.TestCase):

    def start(self, *paths, rate=RATE, lookup_ms=None):
        env = {"LD_PRELOAD": SLOWREAD, "MUQING_SLOWREAD_DIR": SLOW, "MUQING_SLOWREAD_RATE": str(rate)}
        if lookup_ms is not None:
            self.answers = os.path.join(FOLDER, f"answers-{self.id().rsplit('.', 1)[-1]}.txt")
            env.update({"MUQING_SLOWREAD_LOOKUP_MS": str(lookup_ms), "MUQING_SLOWREAD_ANSWERS": self.answers})
        program = DESKTOP.start_program(BINARY, name=self.id().rsplit(".", 1)[-1], extra_env=env)
        self.addCleanup(program.stop)
        window = PlayerWindow(DESKTOP, program)
        window.window.activate()
        player = Player(program, window, READER.application(program.pid))
        for path in paths:
            player.add_through_dialog(path)
        return player

    def wait_for_tone(self, frequency, timeout, what):
        if RECORDER.wait_for_window(0.25, lambda w: clean_tone(w, [frequency], LOUD) == frequency, timeout,
                                    what) is None:
            self.fail(f"{what}: {frequency} Hz not heard within {timeout:g} s")

    def test_one_hour_file_window_answers_sound_starts_length_follows(self):
        # A short track from local storage after it: the track prepared to follow reads that file, not this one
        # (alone in the list, the one-hour file would follow itself and be read a second time).
        player = self.start(HOUR, make_tone_mp3(FOLDER, "tone-after-hour", 660, 1))
        answers = []

        def maximum():
            asked = time.monotonic()
            value = player.maximum()
            answers.append(time.monotonic() - asked)
            return value

        clicked = time.monotonic()
        player.click_item(0)
        maximum()  # answered once the click has been handled
        clicked_answered = answers[-1]
        self.wait_for_tone(TONE, SOUND_BOUND_S, "the one-hour file")
        sounded = time.monotonic() - clicked
        # Still reading: the slider shows the estimate the first frame allows.
        self.assertEqual(player.readers(), 2, "the measurement and the sound each read the file")
        estimate = maximum()
        self.assertLess(estimate, HOUR_SECONDS)
        wait_until(lambda: maximum() == HOUR_SECONDS, 30, "the exact length on the slider", interval=0.02)
        exact = time.monotonic() - clicked
        self.assertEqual(player.readers(), 1, "the measurement has closed the file")
        longest = max(answers)
        print(f"\nslow storage: click answered after {clicked_answered * 1000:.0f} ms, first sound "
              f"{sounded * 1000:.0f} ms after the click, estimate {estimate} s, exact {HOUR_SECONDS} s after "
              f"{exact:.2f} s (the file alone takes {os.path.getsize(HOUR) / RATE:.2f} s); {len(answers)} "
              f"questions, the longest answer {longest * 1000:.1f} ms", file=sys.stderr)
        self.assertLessEqual(longest, ANSWER_BOUND_S, f"the window took {longest * 1000:.0f} ms to answer")

    def test_delete_and_exit_end_the_measurement(self):
        tone = make_tone_mp3(FOLDER, "tone-660", 660, 3)
        player = self.start(HOUR, tone)
        player.click_item(0)
        wait_until(lambda: player.readers() == 2, 3, "the measurement and the sound reading the file")
        player.press("删除")
        wait_until(lambda: player.readers() == 1, 0.5, "the measurement to end after 删除")
        # The deleted item's track plays on, as any deleted track does.
        self.wait_for_tone(TONE, 2, "the deleted item's track")

        player.add_through_dialog(HOUR)
        player.click_item(1)
        wait_until(lambda: player.readers() == 2, 3, "the measurement of the file added again")
        pid = player.program.pid
        x, y, width, height = player.window.control_rect(EXIT)
        DESKTOP.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2)])
        pidfd = os.pidfd_open(pid)
        try:
            started = time.monotonic()
            DESKTOP.run(["xdotool", "click", "1"])
            ready, _, _ = select.select([pidfd], [], [], 10)
            took = time.monotonic() - started
        finally:
            os.close(pidfd)
        self.assertTrue(ready, "退出 did not end the program within 10 s")
        self.assertEqual(player.program.wait(5), 0, player.program.log())
        self.assertLessEqual(took, EXIT_BOUND_S, f"退出 took {took:.3f} s with the measurement under way")

    def test_track_does_not_move_on_before_its_length_is_known(self):
        # Six seconds whose first frame tells one; the file alone takes about 1.7 s to read at this rate.
        piece = os.path.join(SLOW, "short-estimate.mp3")
        shutil.copyfile(PIECE, piece)
        tone = make_tone_mp3(FOLDER, "tone-660-2", 660, 2)
        player = self.start(piece, tone, rate=20_000)
        clicked = time.monotonic()
        player.click_item(0)
        moved = wait_until(lambda: player.selected_rows() == [1] and time.monotonic(), 10, "the next item")
        self.assertEqual(player.maximum(), 2)
        # Moved on once its six seconds have been heard (they start when the first frames have been read from
        # the slow storage), not at the estimate's end a second in.
        self.assertGreaterEqual(moved - clicked, 5.5, f"moved on {moved - clicked:.2f} s after the click")
        self.assertLessEqual(moved - clicked, 7.5, f"moved on {moved - clicked:.2f} s after the click")


    def hand_over(self, *paths):
        """A second start with paths; returns how long it took to end, having ended with exit code 0."""
        env = DESKTOP.base_env()
        env["QT_QPA_PLATFORM"] = "xcb"
        name = f"{self.id().rsplit('.', 1)[-1]}-second"
        started = time.monotonic()
        second = Program(DESKTOP, DESKTOP.spawn([BINARY, *paths], name=name, env=env),
                         os.path.join(DESKTOP.logs, f"{name}.log"))
        self.addCleanup(second.stop)
        self.assertEqual(second.wait(10), 0, second.log())
        return time.monotonic() - started

    def test_a_list_handed_over_from_slow_storage(self):
        # Six files whose every look-up (a stat, an open) takes 0.4 s: about 5 s to look up, past the two
        # seconds in which the second start must have its answer.
        folder = os.path.join(SLOW, "handed")
        os.makedirs(folder, exist_ok=True)
        paths = [shutil.copyfile(PIECE, os.path.join(folder, f"{i}.mp3")) for i in range(6)]
        player = self.start(lookup_ms=400)
        handed = time.monotonic()
        took = self.hand_over(*paths)
        self.assertLess(took, 2.0, "the second start waited for the look-up")
        wait_until(lambda: len(player.items()) == len(paths), 30, "the handed-over files listed", interval=0.1)
        listed = time.monotonic()
        self.assertEqual([item.name for item in player.items()], [f"{i + 1}.{i}.mp3" for i in range(6)])
        wall, own = longest_away(self.answers, handed, listed)
        print(f"\nhand-over from slow storage: answered in {took * 1000:.0f} ms, listed after {listed - handed:.2f} s; "
              f"the window's thread away from its loop {own:.1f} ms at the longest ({wall:.1f} ms with its waits "
              f"for a CPU; 0: never over 10 ms)", file=sys.stderr)
        self.assertGreater(listed - handed, 6 * 0.4, "the look-ups were not slowed")
        self.assertLessEqual(own, ANSWER_BOUND_S * 1000, f"the window's thread was away {own:.0f} ms")

    def test_a_name_on_a_hung_mount(self):
        # Every look-up in the slow folder waits for good: the hand-over is answered, 清除列表 drops the name,
        # a later hand-over is listed, and 退出 ends the program.
        hung = os.path.join(SLOW, "hung.mp3")
        shutil.copyfile(PIECE, hung)
        tone = make_tone_mp3(FOLDER, "tone-660-hung", 660, 3)
        player = self.start(lookup_ms=-1)
        handed = time.monotonic()
        self.assertLess(self.hand_over(hung), 2.0)
        player.press("清除列表")
        self.assertLess(self.hand_over(tone), 2.0)
        wait_until(lambda: [item.name for item in player.items()] == ["1.tone-660-hung.mp3"], 10,
                   "the later file listed, the hung one dropped", interval=0.1)
        self.wait_for_tone(660, 3, "the later file")
        wall, own = longest_away(self.answers, handed, time.monotonic())
        self.assertLessEqual(own, ANSWER_BOUND_S * 1000, f"the window's thread was away {own:.0f} ms")
        pid = player.program.pid
        pidfd = os.pidfd_open(pid)
        try:
            started = time.monotonic()
            player.press(EXIT_CAPTION)
            ready, _, _ = select.select([pidfd], [], [], 10)
            took = time.monotonic() - started
        finally:
            os.close(pidfd)
        self.assertTrue(ready, "退出 did not end the program within 10 s")
        self.assertEqual(player.program.wait(5), 0, player.program.log())
        self.assertLessEqual(took, EXIT_BOUND_S, f"退出 took {took:.3f} s with a look-up hung")


if __name__ == "__main__":
    BINARY = program_from_argv()
    SLOWREAD = os.path.abspath(sys.argv.pop(1))
    end_on_termination()
    unittest.main(verbosity=2)
