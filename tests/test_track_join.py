"""The measures of a join between two tracks (tests/e2e/track_join.py) on decodes made without a sound server:
mpg123 joining the two files of a pair as the player should (libmpg123 trims the encoder's delay and padding
that LAME's Info tag tells) passes; the same with 20 ms of silence put in, without the trimming
(--no-gapless), or with the first track's last MP3 frame lost fails, and says why. Each "recording" starts
with silence and goes on after the second track with the first again, as the player's list wraps.

Usage: test_track_join.py [unittest options]; needs sox, lame and mpg123 (scripts/install-deps).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

import track_join  # noqa: E402
from track_join import RATE, SINE, TONES  # noqa: E402

FOLDER = None
PAIRS = {}
LEAD = [0.0] * (RATE * 3 // 10)  # the silence before the player starts
FRAME = 1152                      # samples of an MP3 frame at 44.1 kHz


def setUpModule():
    global FOLDER
    FOLDER = tempfile.mkdtemp(prefix="muqing-track-join-")
    unittest.addModuleCleanup(shutil.rmtree, FOLDER, True)
    for pair in track_join.PAIRS:
        PAIRS[pair] = track_join.make_pair(FOLDER, pair)


def decode(*paths, gapless=True):
    """Mono samples of the files decoded one after the other by mpg123 (gapless unless told otherwise)."""
    argv = ["mpg123", "-q", "-s"] + ([] if gapless else ["--no-gapless"]) + list(paths)
    raw = subprocess.run(argv, stdout=subprocess.PIPE, check=True, timeout=60).stdout
    values = struct.unpack(f"<{len(raw) // 2}h", raw)
    return [(values[i] + values[i + 1]) / 2.0 for i in range(0, len(values) - 1, 2)]


def recording(pair, first=None, between=(), second=None, gapless=True):
    """What a sink would have played: silence, the pair (the first track's samples and what lies between
    them replaceable), the first track again."""
    a, b = PAIRS[pair]
    if first is None and not between and second is None:
        joined = decode(a, b, gapless=gapless)
    else:
        joined = (decode(a) if first is None else first) + list(between) + (decode(b) if second is None else second)
    return LEAD + joined + decode(a)


class TrackJoinAnalysisTest(unittest.TestCase):

    def test_the_pairs_decode_to_their_lengths(self):
        for pair in track_join.PAIRS:
            with self.subTest(pair=pair):
                a, b = PAIRS[pair]
                self.assertEqual(len(decode(a)), track_join.first_length(pair))
                second = track_join.SINE_SECOND if pair == SINE else track_join.TONES_SECOND
                self.assertEqual(len(decode(b)), second)

    def test_a_gapless_decode_of_the_sine_pair_passes(self):
        join = track_join.measure_sine_join(recording(SINE))
        self.assertEqual(join.failures(), [], str(join))
        self.assertEqual(join.gap, 0)
        self.assertLess(join.step_ratio, 1.25, str(join))
        self.assertGreater(join.level_ratio, 0.9, str(join))

    def test_a_broken_join_of_the_sine_pair_fails(self):
        a = decode(PAIRS[SINE][0])
        cases = [
            # (what, recording, silent samples expected (None: none), the failures' words)
            ("20 ms of silence", recording(SINE, between=[0.0] * (RATE // 50)), (RATE // 50, RATE // 50 + 2),
             ["silence", "5-ms frame"]),
            ("one sample lost", recording(SINE, first=a[:-1]), None, ["step"]),
            ("without the encoder's delay and padding trimmed", recording(SINE, gapless=False), (1000, 3000),
             ["silence", "5-ms frame"]),
            ("the first track's last frame lost", recording(SINE, first=a[:-FRAME]), None, ["step"]),
        ]
        for what, samples, gap, words in cases:
            with self.subTest(what):
                join = track_join.measure_sine_join(samples)
                failures = " ".join(join.failures())
                for word in words:
                    self.assertIn(word, failures, str(join))
                if gap is None:
                    self.assertEqual(join.gap, 0, str(join))
                else:
                    self.assertTrue(gap[0] <= join.gap <= gap[1], str(join))

    def test_the_tones_heard_whole_and_joined_in_time(self):
        cases = [
            # (what, silence between the tracks in samples, the first track's samples lost at its end, passes)
            ("gapless", 0, 0, True),
            ("20 ms between, within the 50 ms", RATE // 50, 0, True),
            ("60 ms between", RATE * 6 // 100, 0, False),
            ("the last frame lost", 0, FRAME, False),
        ]
        a = decode(PAIRS[TONES][0])
        for what, silence, lost, passes in cases:
            with self.subTest(what):
                samples = recording(TONES, first=a[:len(a) - lost], between=[0.0] * silence)
                heard = track_join.measure_tone_hand_over(samples)
                self.assertEqual(heard.passed(), passes, f"{heard}: {heard.failures()}")
                self.assertAlmostEqual(heard.tail, track_join.TAIL_SAMPLES - lost, delta=RATE // 1000, msg=str(heard))
                self.assertAlmostEqual(heard.delay, silence, delta=RATE // 1000, msg=str(heard))

    def test_a_recording_without_the_pair_is_no_measure(self):
        for pair in track_join.PAIRS:
            with self.subTest(pair=pair):
                with self.assertRaises(track_join.MeasureError):
                    track_join.measure(pair, [0.0] * RATE * 3)


if __name__ == "__main__":
    unittest.main()
