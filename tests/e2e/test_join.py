"""One track into the next without a gap, on the real program: started with the two files of a pair on its
command line, the player lists both, plays the first and, at its end, the second, whose first sample must follow
the first's last on the sink. What the sink plays is recorded from its monitor and measured by track_join.py:
the sine cut in two heard as one (no silent sample, no 5-ms frame below 60 % of the sine's level, no step
above 1.5 × the sine's own largest), the first track's last second of a distinct tone heard whole and the
second's tone within 50 ms after it; and the list's selection moved to item 2.

The same recording and measures first take mpg123 playing the same two files to the same sink: it joins them
without a gap, so that a failure of the player's case is the player's, not the harness's.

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

    def test_mpg123_joins_the_pairs_on_the_same_sink(self):
        # The harness: the recorder, the sink and the measures pass a player known to join without a gap.
        for pair in track_join.PAIRS:
            with self.subTest(pair=pair):
                since = track_join.silent_from(RECORDER)
                proc = DESKTOP.spawn(track_join.reference_player(PAIRS[pair]), name=f"mpg123-{pair}")
                program = Program(DESKTOP, proc, os.path.join(DESKTOP.logs, f"mpg123-{pair}.log"))
                self.addCleanup(program.stop)
                code = program.wait(START_TIMEOUT + 10)
                self.assertEqual(code, 0, f"mpg123 playing the pair: {program.log()}")
                heard = self.measure("mpg123", pair, since)
                self.assertEqual(heard.failures(), [], str(heard))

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


if __name__ == "__main__":
    end_on_termination()
    BINARY = program_from_argv()
    unittest.main(verbosity=2)
