"""Faults of the player's surroundings, on a private desktop: the sound server killed in the middle of a track
and started again, the sound server frozen (alive but answering nobody) in the middle of a track, no sound
server at all, the playing file deleted, cut short or overwritten, a playlist of nothing but files that cannot
be played, and "退出" in the middle of a track. The program must neither die nor hang, must keep counting and
moving on, and must end with exit code 0.

Usage: test_faults.py /path/to/muqing-player [unittest options]
"""

import os
import re
import select
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accessibility import ScreenReader  # noqa: E402
from desktop import Desktop, DesktopError, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from player import EXIT, AccessiblePlayer, PlayerWindow, make_tone_mp3  # noqa: E402
from sound import Recorder, clean_tone, rms, windows  # noqa: E402

BINARY = None

# (frequency in Hz, length in whole seconds): a long first track, and a shorter one after it.
FIRST = (440, 10)
SECOND = (660, 5)
TONES = [FIRST[0], SECOND[0]]

WINDOW_S = 0.25        # analysis window of the recordings
LOUD = 1000            # rms of a window in which a tone sounds (they play at half scale)
QUIET = 50             # rms of a silent window
START_TIMEOUT = 4.0    # a track sounds this long after it was started at the latest (device open included)
ADVANCE_TOLERANCE = 1.0  # the next track follows a track of L s L s after the click on it, give or take this
EXIT_BOUND_S = 0.5     # "退出" ends the process within this long of the click
FROZEN_EXIT_BOUND_S = 1.0  # each way out ends the process within this long while the sound server is frozen
EXIT_RUNS = 3
NO_SOUND_SERVER = "no-such-sound-server"
MPRIS_NAME = "org.mpris.MediaPlayer2.muqing_player"
PACE_TOLERANCE_S = 0.15  # the media position over a stretch against the time passed, beyond the calls' length
# What a teardown gone wrong leaves in the program's output.
TEARDOWN_TROUBLE = re.compile(r"abort|assert|terminate called|QThread: Destroyed|segmentation|core dumped",
                              re.IGNORECASE)

DESKTOP = READER = None
RECORDER = None
FOLDER = None
FIXTURES = {}


def setUpModule():
    global DESKTOP, READER, RECORDER, FOLDER
    artifacts = os.path.join(artifacts_dir(BINARY), "faults")
    DESKTOP = Desktop(sound=True, accessibility=True, artifacts=artifacts, name="faults-desktop")
    DESKTOP.__enter__()
    unittest.addModuleCleanup(DESKTOP.close)
    READER = ScreenReader(DESKTOP)
    RECORDER = Recorder(DESKTOP)
    unittest.addModuleCleanup(lambda: RECORDER.stop())
    FOLDER = tempfile.mkdtemp(prefix="muqing-e2e-faults-")
    unittest.addModuleCleanup(shutil.rmtree, FOLDER, True)
    for frequency, seconds in (FIRST, SECOND):
        FIXTURES[frequency] = make_tone_mp3(FOLDER, f"tone-{frequency}", frequency, seconds)


# -- what the sink sounds ---------------------------------------------------------------------------------

def pitch(samples):
    """The tone that sounds cleanly in samples, or None (silence, a change of tone, noise)."""
    return clean_tone(samples, TONES, LOUD)


def recorded_windows(start):
    return windows(RECORDER.samples(start), WINDOW_S)


def wait_for_tone(frequency, timeout, what):
    """Waits until frequency sounds cleanly in a whole window of the sink's monitor."""
    start = RECORDER.frames()
    if RECORDER.wait_for_window(WINDOW_S, lambda w: pitch(w) == frequency, timeout, what) is None:
        heard = [pitch(w) for w in recorded_windows(start)]
        raise AssertionError(f"{what}: {frequency} Hz not heard within {timeout:g} s; windows heard: {heard}")


# -- the player as the user sees it ---------------------------------------------------------------------

class Player(AccessiblePlayer):
    """One running player: its window on the desktop and its accessibility tree."""

    def click_item(self, row):
        DESKTOP.click_at(*self.items()[row].centre())

    def media_position(self):
        """(the media player's own position in seconds, the monotonic moment it was read), asked over MPRIS
        on the desktop's session bus; the moment is the middle of the call, whose length bounds the error."""
        pid = self.program.pid
        for name in (f"{MPRIS_NAME}.instance{pid}", MPRIS_NAME):
            before = time.monotonic()
            out = DESKTOP.run(["gdbus", "call", "--session", "--dest", name, "--object-path",
                               "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get",
                               "org.mpris.MediaPlayer2.Player", "Position"], check=False)
            after = time.monotonic()
            found = re.search(r"int64 (-?\d+)", out)
            if found:
                return int(found.group(1)) / 1e6, (before + after) / 2, after - before
        raise DesktopError(f"the player {pid} answers no MPRIS Position")


class FaultTest(unittest.TestCase):
    """Each test starts its own player on the module's desktop; screenshots and the program's output land
    in e2e-artifacts/faults/."""

    def setUp(self):
        self.name = self.id().rsplit(".", 1)[-1]
        self.runs = 0

    def shot(self, what):
        try:
            DESKTOP.screenshot(f"{self.name}-{what}")
        except DesktopError:
            pass

    def start(self, *paths, extra_env=None):
        self.runs += 1
        program = DESKTOP.start_program(BINARY, name=f"{self.name}-{self.runs}", extra_env=extra_env)
        self.addCleanup(program.stop)
        self.addCleanup(self.shot, f"end-{self.runs}")  # runs before the program is stopped
        window = PlayerWindow(DESKTOP, program)
        window.window.activate()
        player = Player(program, window, READER.application(program.pid))
        for path in paths:
            player.add_through_dialog(path)
        return player

    # -- assertions --------------------------------------------------------------------------------------

    def assertAlive(self, player, when):
        if not player.program.running():
            self.fail(f"the program died ({when}) with {player.program.proc.returncode}:\n{player.program.log()}")

    def assertAnswers(self, player, when):
        """The event loop runs: a click on the menu title "帮助" opens its menu, Escape closes it."""
        self.assertAlive(player, when)
        window = player.window
        x, y, _, _ = window.window.client_geometry()
        before = window.visible_windows()
        DESKTOP.click_at(x + 20 + 38, y + window.menu_height // 2)
        try:
            menu = wait_until(lambda: window.visible_windows() - before, 10, "the 帮助 menu to open")
            DESKTOP.key("Escape")
            wait_until(lambda: not (window.visible_windows() & menu), 10, "the 帮助 menu to close")
        except DesktopError as e:
            self.assertAlive(player, when)
            self.fail(f"{when}: the window stopped answering: {e}")

    def assertCounts(self, player, when, seconds=2.2):
        """The slider counts a second a second while the time passes: by one at a time, at least once in
        each whole second, and no faster than the time (a tick that came late may be followed by one on
        time, so the first and the last change may lie closer than the count by less than a second)."""
        readings = [(time.monotonic(), player.value())]
        end = readings[0][0] + seconds
        while time.monotonic() < end:
            time.sleep(0.05)
            value = player.value()
            if value != readings[-1][1]:
                readings.append((time.monotonic(), value))
        shown = [(round(t - readings[0][0], 2), v) for t, v in readings]
        steps = [b[1] - a[1] for a, b in zip(readings, readings[1:])]
        self.assertEqual(steps, [1] * len(steps), f"{when}: the slider's readings (s, value) {shown}")
        self.assertGreaterEqual(len(steps), int(seconds), f"{when}: the slider's readings (s, value) {shown}")
        if len(steps) > 1:
            span = readings[-1][0] - readings[1][0]
            self.assertLess(len(steps) - 1, span + 1.0,
                                 f"{when}: the slider counts faster than the time; readings (s, value) {shown}")

    def assertPlaysInTime(self, player, when, seconds=2.0):
        """The media player's own position moves on as the time passes (the slider counts by the timer
        alone, whatever the track does)."""
        first, at, took = player.media_position()
        time.sleep(seconds)
        last, later, took_later = player.media_position()
        played, passed = last - first, later - at
        self.assertLessEqual(abs(played - passed), PACE_TOLERANCE_S + (took + took_later) / 2,
                             f"{when}: the track moved on {played:.3f} s in {passed:.3f} s")

    def assertFollows(self, player, row, clicked, length, what):
        """The selection moves to row about `length` s after the track was clicked at `clicked`: when it has been
        heard to its end."""
        due = clicked + length
        try:
            moved = wait_until(lambda: player.selected_rows() == [row] and time.monotonic(),
                               max(0.1, due + ADVANCE_TOLERANCE - time.monotonic()), what, interval=0.05)
        except DesktopError:
            self.assertAlive(player, what)
            self.fail(f"{what}: row {row} not selected {length + ADVANCE_TOLERANCE:g} s after the click; "
                      f"selected {player.selected_rows()}, slider {player.slider.value()}")
        self.assertGreaterEqual(moved, due - ADVANCE_TOLERANCE,
                                f"{what}: moved on {moved - clicked:.2f} s after the click, the track is {length} s")
        return moved

    def assertExitsWithZero(self, player, how, timeout=10):
        code = player.program.wait(timeout)
        self.assertIsNotNone(code, f"{how}: the program is still running {timeout} s later")
        self.assertEqual(code, 0, f"{how}: exit code {code}\n{player.program.log()}")
        self.assertIsNone(TEARDOWN_TROUBLE.search(player.program.log()),
                          f"{how}: the program's output:\n{player.program.log()}")

    def press(self, player, caption):
        DESKTOP.click_at(*player.frame.find("push button", caption).centre())

    def seconds_to_end(self, player, act, how):
        """Runs act() (the last click or key of a way out) and returns how long the process took to end
        after it; fails when it has not ended 10 s later."""
        pidfd = os.pidfd_open(player.program.pid)
        try:
            started = time.monotonic()
            act()
            ready, _, _ = select.select([pidfd], [], [], 10)
            ended = time.monotonic()
        finally:
            os.close(pidfd)
        if not ready:
            self.fail(f"{how} did not end the program within 10 s")
        return ended - started

    # -- the cases ---------------------------------------------------------------------------------------

    def test_sound_server_killed_mid_track_and_started_again(self):
        global RECORDER
        player = self.start(FIXTURES[FIRST[0]], FIXTURES[SECOND[0]])
        player.click_item(0)
        wait_for_tone(FIRST[0], START_TIMEOUT, "the first track before the sound server dies")
        time.sleep(1.0)
        DESKTOP.kill_sound_server()
        RECORDER.stop()
        killed = time.monotonic()
        self.assertCounts(player, "without a sound server")
        self.assertAnswers(player, "without a sound server")
        self.shot("server-gone")

        DESKTOP.restart_sound_server()
        RECORDER = Recorder(DESKTOP)
        self.assertAlive(player, "after the sound server came back")
        print(f"\nfaults: sound server down for {time.monotonic() - killed:.1f} s", file=sys.stderr)
        # Its next play reaches the new server.
        clicked = time.monotonic()
        player.click_item(0)
        wait_for_tone(FIRST[0], START_TIMEOUT, "the first track played again on the new sound server")
        self.assertCounts(player, "playing on the new sound server")
        # And so does its next track.
        self.assertFollows(player, 1, clicked, FIRST[1], "the second track after the first")
        wait_for_tone(SECOND[0], START_TIMEOUT, "the second track on the new sound server")
        self.assertAnswers(player, "after the sound server came back")
        self.press(player, "退出")
        self.assertExitsWithZero(player, "退出 after the sound server came back")

    def test_sound_server_frozen_mid_track(self):
        # A server stopped by SIGSTOP answers nobody and never fails a write: the window must go on answering,
        # take another item, and end at once by each way out.

        def point_at(x, y):
            DESKTOP.run(["xdotool", "mousemove", "--sync", str(x), str(y)])

        def click():
            DESKTOP.run(["xdotool", "click", "1"])

        def exit_button(player):
            x, y, width, height = player.window.control_rect(EXIT)
            point_at(x + width // 2, y + height // 2)
            return click

        def exit_menu(player):
            player.window.open_menu(0)
            DESKTOP.key("Down", "Down")  # 打开, 退出
            return lambda: DESKTOP.key("Return")

        def close_box(player):
            point_at(*player.window.close_box())
            return click

        # Each way gets ready (the pointer on the spot, the menu open on the item) and hands back its last act.
        ways = [("退出", exit_button), ("文件/退出", exit_menu), ("the close box", close_box)]
        figures = []
        for how, get_ready in ways:
            with self.subTest(how):
                player = self.start(FIXTURES[FIRST[0]], FIXTURES[SECOND[0]])
                player.click_item(0)
                wait_for_tone(FIRST[0], START_TIMEOUT, "the first track before the sound server freezes")
                time.sleep(1.0)
                DESKTOP.freeze_sound_server()
                try:
                    # Long enough for the sound already handed over to fill the server's buffers: from here on
                    # every write of the player waits.
                    time.sleep(1.0)
                    self.assertAnswers(player, "with the sound server frozen")
                    self.shot(f"server-frozen-{len(figures)}")
                    player.click_item(1)
                    self.assertAnswers(player, "after another item was chosen with the sound server frozen")
                    self.assertEqual(player.selected_rows(), [1], "the chosen item is selected")
                    self.assertEqual(player.maximum(), SECOND[1], "the slider's maximum is the chosen track's length")
                    try:
                        act = get_ready(player)
                    except DesktopError as e:
                        self.assertAlive(player, f"getting ready for {how}")
                        self.fail(f"{how} with the sound server frozen: {e}")
                    took = self.seconds_to_end(player, act, f"{how} with the sound server frozen")
                    figures.append(took)
                    self.assertExitsWithZero(player, f"{how} with the sound server frozen")
                    self.assertLessEqual(took, FROZEN_EXIT_BOUND_S,
                                         f"{how} took {took:.3f} s to end the process with the sound server frozen")
                finally:
                    # A player that hangs must not sound on into the next run once the server runs again.
                    player.program.stop()
                    DESKTOP.thaw_sound_server()
        print(f"\nfaults: with the sound server frozen, the way out to process end, s: "
              f"{', '.join(f'{s:.3f}' for s in figures)}", file=sys.stderr)

    def test_without_a_sound_server_plays_silently_in_time(self):
        missing = os.path.join(FOLDER, NO_SOUND_SERVER)
        player = self.start(FIXTURES[FIRST[0]], FIXTURES[SECOND[0]],
                            extra_env={"PULSE_SERVER": f"unix:{missing}"})
        mark = RECORDER.frames()
        clicked = time.monotonic()
        player.click_item(0)
        wait_until(lambda: player.value() >= 1, 3, "the slider to count without a sound server")
        self.assertEqual(player.maximum(), FIRST[1], "the slider's maximum is the track's length")
        self.assertCounts(player, "without a sound server")
        self.assertPlaysInTime(player, "without a sound server")
        self.assertAnswers(player, "without a sound server")
        self.assertFollows(player, 1, clicked, FIRST[1], "the second track after the first, silently")
        self.assertEqual(player.maximum(), SECOND[1], "the slider's maximum follows the second track")
        self.assertCounts(player, "the second track without a sound server")
        # It reached no sound server: the desktop's sink heard nothing of it.
        levels = [round(rms(w)) for w in recorded_windows(mark)]
        self.assertTrue(levels)
        self.assertLess(max(levels), QUIET, f"the desktop's sink heard the player: rms of each window {levels}")
        self.press(player, "退出")
        self.assertExitsWithZero(player, "退出 without a sound server")

    def test_playing_file_changed_under_the_player(self):
        def delete(path):
            os.unlink(path)

        def truncate(path):
            os.truncate(path, 1024)

        def overwrite_with_text(path):
            with open(path, "w") as f:  # the same file, cut and written again
                f.write("这不是一首歌。\nNot a song any more.\n" * 20)

        # A deleted file stays readable while it is open, and plays whole; a file cut or written over ends
        # for the player where it now ends, after what it had read ahead.
        for how, change, whole in (("deleted", delete, True), ("truncated to 1 kB", truncate, False),
                                   ("overwritten by text", overwrite_with_text, False)):
            with self.subTest(how):
                folder = tempfile.mkdtemp(dir=FOLDER)
                playing = shutil.copy(FIXTURES[FIRST[0]], os.path.join(folder, "playing.mp3"))
                player = self.start(playing, FIXTURES[SECOND[0]])
                clicked = time.monotonic()
                player.click_item(0)
                wait_for_tone(FIRST[0], START_TIMEOUT, "the first track before its file changes")
                time.sleep(1.0)
                change(playing)
                if whole:
                    self.assertCounts(player, f"the playing file {how}")
                self.assertAnswers(player, f"the playing file {how}")
                if whole:
                    self.assertFollows(player, 1, clicked, FIRST[1], f"the next track after the file was {how}")
                else:
                    moved = wait_until(lambda: player.selected_rows() == [1] and time.monotonic(), 5,
                                       f"the next track once the sound of the file {how} ended", interval=0.05)
                    self.assertLess(moved - clicked, FIRST[1] - 1,
                                    f"the file {how}: moved on {moved - clicked:.2f} s after the click")
                wait_for_tone(SECOND[0], START_TIMEOUT, f"the next track after the file was {how}")
                self.press(player, "退出")
                self.assertExitsWithZero(player, f"退出 after the playing file was {how}")

    def test_playlist_of_unplayable_files_moves_on_each_second(self):
        folder = tempfile.mkdtemp(dir=FOLDER)
        empty = os.path.join(folder, "empty.mp3")
        open(empty, "wb").close()
        text = os.path.join(folder, "notes.mp3")
        with open(text, "w") as f:
            f.write("这不是一首歌。\nNot a song either.\n")
        noise = os.path.join(folder, "noise.mp3")
        with open(noise, "wb") as f:
            f.write(bytes((i * 7919 + 13) * 104729 % 251 for i in range(64 * 1024)))
        player = self.start(empty, text, noise)
        player.click_item(0)
        # The selection walks the list, from the last item back to the first, about a second at a time.
        rows, moments = [0], [time.monotonic()]
        deadline = time.monotonic() + 12
        while len(rows) < 6 and time.monotonic() < deadline:
            self.assertAlive(player, "on a list of unplayable files")
            selected = player.selected_rows()
            if selected and selected != [rows[-1]]:
                rows.append(selected[0])
                moments.append(time.monotonic())
            time.sleep(0.05)
        gaps = [round(b - a, 2) for a, b in zip(moments[1:], moments[2:])]
        print(f"\nfaults: unplayable list, rows {rows}, gaps between moves {gaps} s", file=sys.stderr)
        self.assertEqual(rows, [0, 1, 2, 0, 1, 2], f"the selection's moves (gaps {gaps} s)")
        for gap in gaps:
            self.assertGreaterEqual(gap, 0.5, f"the selection moved too soon: gaps {gaps} s")
            self.assertLessEqual(gap, 2.0, f"the selection lingered: gaps {gaps} s")
        self.assertAnswers(player, "on a list of unplayable files")
        self.press(player, "退出")
        self.assertExitsWithZero(player, "退出 on a list of unplayable files")

    def test_exit_in_the_middle_of_a_track_is_prompt(self):
        figures = []
        for run in range(EXIT_RUNS):
            with self.subTest(run=run):
                player = self.start(FIXTURES[FIRST[0]])
                player.click_item(0)
                wait_for_tone(FIRST[0], START_TIMEOUT, "the track before the exit")
                wait_until(lambda: player.value() >= 3, 6, "3 s of the track")
                x, y, width, height = player.window.control_rect(EXIT)
                DESKTOP.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2)])
                took = self.seconds_to_end(player, lambda: DESKTOP.run(["xdotool", "click", "1"]), "退出")
                figures.append(took)
                self.assertExitsWithZero(player, "退出 in the middle of a track")
                self.assertLessEqual(took, EXIT_BOUND_S,
                                     f"退出 took {took:.3f} s from the click to the process's end")
        print(f"\nfaults: 退出 to process end, s: {', '.join(f'{s:.3f}' for s in figures)}", file=sys.stderr)


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
