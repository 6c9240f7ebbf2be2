"""One track into the next without a gap, on the real program: started with the two files of a pair on its
command line, the player lists both, plays the first and, at its end, the second, whose first sample must follow
the first's last on the sink. What the sink plays is recorded from its monitor and measured by track_join.py:
the sine cut in two heard as one (no silent sample, no 5-ms frame below 60 % of the sine's level, no step
above 1.5 × the sine's own largest), the first track's last second of a distinct tone heard whole and the
second's tone within 50 ms after it; and the list's selection moved to item 2.

The same recording and measures first take mpg123 playing the same two files to the same sink: it joins them
without a gap, so that a failure of the player's case is the player's, not the harness's; and two mpg123 playing
one file each, one after the other, which leave a gap the harness must find.

Usage: test_join.py /path/to/muqing-player [unittest options]
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import track_join  # noqa: E402
from accessibility import ScreenReader  # noqa: E402
from desktop import Desktop, Program, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from player import AccessiblePlayer, PlayerWindow  # noqa: E402
from sound import Recorder  # noqa: E402

BINARY = None
DESKTOP = READER = RECORDER = None
FOLDER = None
PAIRS = {}
START_TIMEOUT = 4.0   # the first track sounds this long after the start at the latest


def setUpModule():
    global DESKTOP, READER, RECORDER, FOLDER
    DESKTOP = Desktop(sound=True, accessibility=True, artifacts=os.path.join(artifacts_dir(BINARY), "join"),
                      name="join-desktop")
    DESKTOP.__enter__()
    unittest.addModuleCleanup(DESKTOP.close)
    READER = ScreenReader(DESKTOP)
    RECORDER = Recorder(DESKTOP)
    unittest.addModuleCleanup(RECORDER.stop)
    FOLDER = tempfile.mkdtemp(prefix="muqing-e2e-join-")
    unittest.addModuleCleanup(shutil.rmtree, FOLDER, True)
    for pair in track_join.PAIRS:
        PAIRS[pair] = track_join.make_pair(FOLDER, pair)


class JoinTest(unittest.TestCase):

    def measure(self, who, pair, since):
        """The pair's join in what the sink played from the frame count since; the recording is kept."""
        samples = RECORDER.samples(since)
        RECORDER.save_wav(os.path.join(DESKTOP.artifacts, f"{who}-{pair}.wav"), since)
        try:
            heard = track_join.measure(pair, samples)
        except track_join.MeasureError as e:
            self.fail(f"{who}, {pair}: {e}")
        print(f"{who}, {pair}: {heard}", flush=True)
        return heard

    def test_harness_passes_mpg123_and_fails_a_gap(self):
        # The recorder, the sink and the measures pass mpg123, which joins without a gap, and fail the same files
        # played by two mpg123 one after the other (a new stream for the second file: about 90 ms of silence).
        references = [
            ("mpg123", lambda files: [track_join.reference_player(files)], True),
            ("two mpg123", lambda files: [track_join.reference_player(files[:1]),
                                          track_join.reference_player(files[1:])], False),
        ]
        for who, commands, joins in references:
            for pair in track_join.PAIRS:
                with self.subTest(who=who, pair=pair):
                    since = track_join.silent_from(RECORDER)
                    for k, argv in enumerate(commands(PAIRS[pair])):
                        name = f"{who.replace(' ', '-')}-{pair}-{k + 1}"
                        program = Program(DESKTOP, DESKTOP.spawn(argv, name=name),
                                          os.path.join(DESKTOP.logs, f"{name}.log"))
                        self.addCleanup(program.stop)
                        code = program.wait(START_TIMEOUT + 10)
                        self.assertEqual(code, 0, f"{' '.join(argv)}: {program.log()}")
                    heard = self.measure(who.replace(" ", "-"), pair, since)
                    if joins:
                        self.assertEqual(heard.failures(), [], str(heard))
                    else:
                        self.assertNotEqual(heard.failures(), [], str(heard))
                        if pair == track_join.SINE:
                            self.assertGreater(heard.gap, 0, str(heard))

    def test_player_joins_the_pairs_and_moves_to_the_second(self):
        for pair in track_join.PAIRS:
            with self.subTest(pair=pair):
                since = track_join.silent_from(RECORDER)
                environment = DESKTOP.base_env()
                environment["QT_QPA_PLATFORM"] = "xcb"
                environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
                proc = DESKTOP.spawn([BINARY, *PAIRS[pair]], name=f"player-{pair}", env=environment, cwd=FOLDER)
                program = Program(DESKTOP, proc, os.path.join(DESKTOP.logs, f"player-{pair}.log"))
                try:
                    window = PlayerWindow(DESKTOP, program)
                    player = AccessiblePlayer(program, window, READER.application(program.pid))
                    names = [f"{i + 1}.{os.path.basename(p)}" for i, p in enumerate(PAIRS[pair])]
                    wait_until(lambda: [c.name for c in player.items()] == names, 10, "both files listed")
                    self.assertEqual(player.selected_rows(), [0], "the first item plays")
                    # The first track and a second of the next, heard; the move to item 2 came when the first
                    # track's last sample had been heard, and the second plays on for two seconds more.
                    try:
                        track_join.record_pair(RECORDER, pair, since, START_TIMEOUT)
                    except track_join.MeasureError as e:
                        self.fail(f"player, {pair}: {e}")
                    moved = player.selected_rows()
                    heard = self.measure("player", pair, since)
                finally:
                    program.stop()
                self.assertEqual(heard.failures(), [], str(heard))
                self.assertEqual(moved, [1], "the selection moved to item 2 at the first track's end")

    def test_track_named_in_the_last_second_is_the_one_that_follows(self):
        # The playing item deleted half a second before its end, when the player has handed the second track's
        # start to the server already: the third follows, and nothing of the second is heard (what the server
        # held of it is overwritten with silence).
        first, second = PAIRS[track_join.TONES]
        third = track_join.make_third(FOLDER)
        since = track_join.silent_from(RECORDER)
        environment = DESKTOP.base_env()
        environment["QT_QPA_PLATFORM"] = "xcb"
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        proc = DESKTOP.spawn([BINARY, first, second, third], name="player-changed", env=environment, cwd=FOLDER)
        program = Program(DESKTOP, proc, os.path.join(DESKTOP.logs, "player-changed.log"))
        try:
            window = PlayerWindow(DESKTOP, program)
            player = AccessiblePlayer(program, window, READER.application(program.pid))
            wait_until(lambda: len(player.items()) == 3, 10, "the three files listed")
            self.assertEqual(player.selected_rows(), [0], "the first item plays")
            x, y, width, height = window.control_rect("按钮6")  # 删除, found before the moment counts
            try:
                track_join.record_changed_next(RECORDER, since, START_TIMEOUT,
                                               lambda: DESKTOP.click_at(x + width // 2, y + height // 2))
            except track_join.MeasureError as e:
                self.fail(f"player: {e}")
            names = [c.name for c in player.items()]
            moved = player.selected_rows()
            samples = RECORDER.samples(since)
            RECORDER.save_wav(os.path.join(DESKTOP.artifacts, "player-changed.wav"), since)
        finally:
            program.stop()
        self.assertEqual([n.split(".", 1)[1].strip() for n in names], ["tones-b.mp3", "tones-c.mp3"],
                         "the playing item was deleted in time")
        self.assertEqual(moved, [1], "the third track's item is selected")
        try:
            heard = track_join.measure_changed_next(samples)
        except track_join.MeasureError as e:
            self.fail(f"player: {e}")
        print(f"player, the next changed: {heard}", flush=True)
        self.assertEqual(heard.failures(stale_limit_s=0.0), [], str(heard))


if __name__ == "__main__":
    end_on_termination()
    BINARY = program_from_argv()
    unittest.main(verbosity=2)
