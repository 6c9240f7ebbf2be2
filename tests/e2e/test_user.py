"""The whole player tried as its user meets it: the real program on a desktop with a window manager, a tray,
a sound server and the accessibility bus, driven only by real clicks and key presses. What the program shows
is read the way a screen reader reads it (AT-SPI: names, roles, states, values), and what it sounds is
recorded from the sound server's null sink, where tones of distinct frequencies tell which track sounds and,
for the ladder track (a new tone every second), from where.

Usage:
  test_user.py /path/to/muqing-player [unittest options]
      every scenario but the installed package's
  test_user.py /path/to/muqing-player --package-build BUILD_DIR [unittest options]
      only the installed package: builds the .deb with cpack in BUILD_DIR, installs it with apt-get, tries
      /usr/bin/muqing-player and removes the package again (needs root, or sudo)
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accessibility import ScreenReader  # noqa: E402
from desktop import (Desktop, DesktopError, Window, artifacts_dir, end_on_termination, program_from_argv,  # noqa: E402
                     wait_until)
from player import SOURCE_DIR, AccessiblePlayer, PlayerWindow, make_tone_mp3  # noqa: E402
from sound import SAMPLE_RATE, Recorder, clean_tone, rms, windows  # noqa: E402

BINARY = None
PACKAGE_BUILD = None

# Three tracks told apart by their pitch: (file name, frequency in Hz, length in whole seconds).
TRACKS = [("tone-440.mp3", 440, 5), ("tone-660.mp3", 660, 6), ("tone-880.mp3", 880, 5)]
# The ladder: second k of the track sounds LADDER_BASE + LADDER_STEP * k Hz, so a recording tells where in the
# track the player is.
LADDER_NAME = "ladder.mp3"
LADDER_SECONDS = 15
LADDER_BASE, LADDER_STEP = 400, 100
LADDER = [LADDER_BASE + LADDER_STEP * k for k in range(LADDER_SECONDS)]

CAPTIONS = ["打开", "退出", "托盘图标", "播放", "停止", "删除", "清除列表"]
SLIDER_NAME = "播放进度（秒）"
LIST_NAME = "播放列表"
HELP_TEXT = "暂无帮助信息,由于是我一个人制作，所以制作的不好，希望大家多多支持！"
AUTHOR_TEXT = "作者：木青，QQ 00000000"

WINDOW_S = 0.25           # analysis window of the recordings
LOUD = 1000               # rms of a window in which a fixture sounds (they play at half scale, rms ~11000)
QUIET = 50                # rms of a silent window
START_TIMEOUT = 4.0       # a track sounds this long after it was started at the latest (device open included)
ADVANCE_TOLERANCE = 0.7   # the move to the next track happens when the track of L s has been heard, give or take this
EXIT_TIMEOUT = 10
TICKS_TIMED = 4           # slider changes whose moments tell the tick's period

DESKTOP = READER = RECORDER = None
FIXTURES = {}


def make_ladder_mp3(folder):
    segments = []
    for k, frequency in enumerate(LADDER):
        wav = os.path.join(folder, f"ladder-{k:02d}.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "1", "sine", str(frequency),
                        "vol", "0.5"], check=True, timeout=60)
        segments.append(wav)
    wav = os.path.join(folder, "ladder.wav")
    subprocess.run(["sox", *segments, wav], check=True, timeout=60)
    mp3 = os.path.join(folder, LADDER_NAME)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True, timeout=60)
    for path in segments + [wav]:
        os.unlink(path)
    return mp3


def setUpModule():
    global DESKTOP, READER, RECORDER
    artifacts = os.path.join(artifacts_dir(BINARY), "user")
    DESKTOP = Desktop(tray=True, sound=True, accessibility=True, artifacts=artifacts, name="user-desktop")
    DESKTOP.__enter__()
    unittest.addModuleCleanup(DESKTOP.close)
    READER = ScreenReader(DESKTOP)
    RECORDER = Recorder(DESKTOP)
    unittest.addModuleCleanup(RECORDER.stop)
    folder = tempfile.mkdtemp(prefix="muqing-e2e-user-")
    unittest.addModuleCleanup(shutil.rmtree, folder, True)
    for name, frequency, seconds in TRACKS:
        FIXTURES[name] = make_tone_mp3(folder, name[:-4], frequency, seconds)
    FIXTURES[LADDER_NAME] = make_ladder_mp3(folder)


# -- what the sink sounds ---------------------------------------------------------------------------------

def pitch(samples, candidates):
    """The candidate frequency that sounds in samples, or None for silence or a window of no clean tone
    (a change of tone, a seek, noise)."""
    return clean_tone(samples, candidates, LOUD)


ALL_TONES = sorted({f for _, f, _ in TRACKS} | set(LADDER))


class Listener:
    """Questions about the sound of the null sink, from the module's one recorder."""

    @staticmethod
    def now():
        return RECORDER.frames()

    @staticmethod
    def pitches(start, end=None, candidates=ALL_TONES):
        return [pitch(w, candidates) for w in windows(RECORDER.samples(start, end), WINDOW_S)]

    @staticmethod
    def _wait_for_window(test, timeout, what, start=None):
        return RECORDER.wait_for_window(WINDOW_S, test, timeout, what, start)

    @staticmethod
    def wait_for(frequency, timeout=START_TIMEOUT, what="the tone"):
        """Waits until frequency sounds cleanly in a whole window; returns the frame count where it does."""
        start = RECORDER.frames()
        at = Listener._wait_for_window(lambda w: pitch(w, ALL_TONES) == frequency, timeout,
                                       f"{what} ({frequency} Hz) on the sink")
        if at is None:
            raise AssertionError(f"{what}: {frequency} Hz not heard within {timeout:g} s; windows heard: "
                                 f"{Listener.pitches(start)}")
        return at

    @staticmethod
    def first_clean_tone(since, candidates, timeout=START_TIMEOUT, what="the first tone"):
        """The first tone of candidates that sounds cleanly in a whole window from the frame count `since`
        on; fails with the levels and pitches of the windows heard when none does within timeout s."""
        at = Listener._wait_for_window(lambda w: pitch(w, candidates) is not None, timeout, what, since)
        if at is None:
            heard = windows(RECORDER.samples(since), WINDOW_S)
            raise AssertionError(f"{what}: no clean tone within {timeout:g} s; rms of each window "
                                 f"{[round(rms(w)) for w in heard]}, pitches {[pitch(w, candidates) for w in heard]}")
        return pitch(RECORDER.samples(at - 1, at - 1 + int(WINDOW_S * SAMPLE_RATE)), candidates)

    @staticmethod
    def wait_for_silence(timeout=3.0, what="silence"):
        start = RECORDER.frames()
        at = Listener._wait_for_window(lambda w: rms(w) < QUIET, timeout, what)
        if at is None:
            raise AssertionError(f"{what}: the sink never fell silent within {timeout:g} s "
                                 f"(rms {[round(rms(w)) for w in windows(RECORDER.samples(start), WINDOW_S)]})")
        return at


# -- the player as the user sees it ---------------------------------------------------------------------

class Player(AccessiblePlayer):
    """One running player: its window on the desktop and its accessibility tree."""

    def __init__(self, program, window, app):
        super().__init__(program, window, app)
        self.buttons = {caption: self.frame.find("push button", caption) for caption in CAPTIONS}

    def click(self, accessible):
        DESKTOP.click_at(*accessible.centre())

    def press(self, caption):
        self.click(self.buttons[caption])

    def item_names(self):
        return [c.name for c in self.items()]

    def focused(self):
        """(role, name) of the object that has the keyboard focus, None when nothing in the program has.

        An open menu keeps its title focused beside the item in it: the deepest focused object counts."""
        found = None

        def walk(accessible):
            nonlocal found
            states = accessible.states()
            if "showing" not in states and accessible.role != "application":
                return
            # Containers report the focus of what they hold; a list's current item may keep "focused" after
            # the list lost the focus, so the list itself tells.
            if "focused" in states and accessible.role not in ("menu bar", "popup menu", "panel", "filler",
                                                                 "list item"):
                found = (accessible.role, accessible.name)
            for child in accessible.children():
                walk(child)

        walk(self.app)
        return found

    def box(self, title):
        boxes = [a for a in self.other_windows() if a.name == title]
        return boxes[0] if boxes else None

    def exit_code(self, timeout=EXIT_TIMEOUT):
        return self.program.wait(timeout)


class UserTest(unittest.TestCase):
    """Each test starts its own player on the module's desktop and keeps a screenshot and the sound of its
    run under e2e-artifacts/user/."""

    def setUp(self):
        self.name = self.id().rsplit(".", 1)[-1]
        self.started = Listener.now()
        self.runs = 0
        self.addCleanup(self.keep_recording)

    def keep_recording(self):
        RECORDER.save_wav(os.path.join(DESKTOP.artifacts, f"{self.name}.wav"), self.started)

    def shot(self, what):
        try:
            DESKTOP.screenshot(f"{self.name}-{what}")
        except DesktopError:
            pass

    def start(self, binary=None, extra_env=None):
        self.runs += 1
        run = self.runs
        program = DESKTOP.start_program(binary or BINARY, name=f"{self.name}-{run}", extra_env=extra_env)
        self.addCleanup(program.stop)
        self.addCleanup(self.shot, f"end-{run}")  # runs before the program is stopped
        window = PlayerWindow(DESKTOP, program)
        window.window.activate()
        return Player(program, window, READER.application(program.pid))

    def start_with(self, *names):
        player = self.start()
        for name in names:
            player.add_through_dialog(FIXTURES[name])
        return player

    # -- assertions --------------------------------------------------------------------------------------

    def assertSounds(self, frequency, seconds, what, candidates=ALL_TONES):
        """Every window of the next `seconds` holds frequency, cleanly."""
        start = Listener.now()
        self.assertSoundsSince(frequency, start, what, end=start + int(seconds * SAMPLE_RATE),
                               at_least=int(seconds / WINDOW_S), candidates=candidates)

    def assertSoundsSince(self, frequency, start, what, end=None, at_least=4, candidates=ALL_TONES):
        """Every window recorded from frame `start` to frame `end` (or to now) holds frequency, cleanly, and
        they are `at_least` windows or more: a recording of nothing would prove nothing. Waits for the
        recording to reach that far."""
        end = max(end or Listener.now(), start + at_least * int(WINDOW_S * SAMPLE_RATE))
        wait_until(lambda: Listener.now() >= end, (end - Listener.now()) / SAMPLE_RATE + 5,
                   f"{at_least} windows of recorded sound")
        heard = Listener.pitches(start, end, candidates)
        self.assertEqual(heard, [frequency] * max(len(heard), at_least),
                         f"{what}: windows of {WINDOW_S:g} s heard")

    def assertSilent(self, seconds, what):
        start, end = Listener.now(), Listener.now() + int(seconds * SAMPLE_RATE)
        wait_until(lambda: Listener.now() >= end, seconds + 5, f"{seconds:g} s of recorded sound")
        levels = [round(rms(w)) for w in windows(RECORDER.samples(start, end), WINDOW_S)]
        self.assertTrue(levels, what)
        self.assertLess(max(levels), QUIET, f"{what}: rms of each window {levels}")

    def assertEnabled(self, accessible, enabled, what):
        states = accessible.states()
        if enabled:
            self.assertTrue({"enabled", "sensitive"} <= states, f"{what}: states {sorted(states)}")
        else:
            self.assertFalse({"enabled", "sensitive"} & states, f"{what}: states {sorted(states)}")

    def assertSelected(self, player, rows, what):
        self.assertEqual(player.selected_rows(), rows, what)

    def assertExitsWithZero(self, player, how):
        code = player.exit_code()
        self.assertIsNotNone(code, f"{how}: the program is still running {EXIT_TIMEOUT} s later")
        self.assertEqual(code, 0, f"{how}: exit code {code}\n{player.program.log()}")

    def slider_changes(self, player, count, timeout):
        """Reads the slider's value until it has changed `count` times; returns the first reading and each
        change, as (moment, value, frames recorded by then). Fewer changes when `timeout` s pass first."""
        readings = [(time.monotonic(), int(player.value()), Listener.now())]
        deadline = time.monotonic() + timeout
        while len(readings) <= count and time.monotonic() < deadline:
            value = int(player.value())
            if value != readings[-1][1]:
                readings.append((time.monotonic(), value, Listener.now()))
            time.sleep(0.02)
        return readings

    def assertSeek(self, player, move, step, how):
        with self.subTest(how):
            before = player.value()
            mark = Listener.now()
            move()
            time.sleep(0.4)
            after = int(player.value())
            # A tick may fall between the read and the move, or between the move and this read.
            self.assertIn(after - before, (step, step + 1), f"{how}: slider {before} -> {after}")
            time.sleep(1.8)
            heard = Listener.pitches(mark, candidates=LADDER)
            self.shot(f"seek{step:+d}")
            targets = {LADDER[after - 1], LADDER[after]}
            landed = [i for i, f in enumerate(heard) if f in targets]
            self.assertTrue(landed, f"{how}: seconds {after - 1}/{after} of the ladder never sounded; "
                                    f"heard {heard}")
            # The new place sounds at once (the track itself would need seconds to get there) and the tone
            # goes on from there, forwards only.
            first = landed[0]
            self.assertLess(first * WINDOW_S, 1.5, f"{how}: the new place sounded late; heard {heard}")
            since = [f for f in heard[first:] if f is not None]
            self.assertEqual(since, sorted(since), f"{how}: the tone does not go on from the new place: {heard}")
            self.assertGreaterEqual(len(since), 4, f"{how}: the tone continues after the seek; heard {heard}")


class PlaylistTest(UserTest):

    def test_three_files_added_through_the_dialog_read_as_a_numbered_list(self):
        player = self.start()
        self.assertEqual(player.item_names(), [], "an empty list at start")
        for name, _, _ in TRACKS:
            player.add_through_dialog(FIXTURES[name])
        self.shot("three-items")
        self.assertEqual(player.item_names(), ["1.tone-440.mp3", "2.tone-660.mp3", "3.tone-880.mp3"])
        # Adding plays nothing and selects nothing.
        self.assertSelected(player, [], "no item selected after adding")
        self.assertEnabled(player.slider, False, "the slider before anything played")
        self.assertSilent(0.75, "after adding three files")


class PlaybackTest(UserTest):

    def test_a_clicked_item_sounds_and_the_slider_counts_its_seconds(self):
        player = self.start_with(*(name for name, _, _ in TRACKS))
        _, frequency, length = TRACKS[1]
        player.click(player.items()[1])
        Listener.wait_for(frequency, what="the second item after its click")
        self.assertSelected(player, [1], "the clicked item is selected")
        self.assertEnabled(player.slider, True, "the slider while a track plays")
        self.assertEqual(player.maximum(), length, "the slider's maximum is the track's length in seconds")

        readings = self.slider_changes(player, TICKS_TIMED, timeout=TICKS_TIMED + 4)
        self.shot("ticks-counted")
        # Each tick adds one up to the length, where the count waits for the end of the sound; the next item
        # counts from 1.
        expected = [readings[0][1]]
        for _ in range(TICKS_TIMED):
            expected.append(expected[-1] + 1 if expected[-1] < length else 1)
        values = [value for _, value, _ in readings]
        self.assertEqual(values, expected, "the slider's values, one change at each tick")
        # The first reading shows where the count stood, not when it changed: the ticks' own moments are
        # those of the changes.
        moments = [moment for moment, _, _ in readings[1:]]
        period = (moments[-1] - moments[0]) / (len(moments) - 1)
        self.assertAlmostEqual(period, 1.0, delta=0.15,
                               msg=f"the slider counts seconds: {values} seen "
                                   f"{[round(m - moments[0], 2) for m in moments]} s after its first change")

        # The track sounded all the while its count went on: up to half a tick after its last count before
        # the move, and still half a tick before the next item starts.
        frame = next(frame for _, value, frame in readings if value == length - 1)
        self.assertSoundsSince(frequency, readings[0][2], "the second item plays on while the slider counts",
                               end=frame + SAMPLE_RATE // 2, at_least=6)

    def test_each_track_moves_on_to_the_next_and_the_last_to_the_first(self):
        player = self.start_with(*(name for name, _, _ in TRACKS))
        player.click(player.items()[1])
        clicked = time.monotonic()
        Listener.wait_for(TRACKS[1][1], what="the second item after its click")

        # Second -> third, then third -> first: each once the track before it has been heard to its end, L s
        # after it started, where L is its length.
        started = clicked
        for row, following in ((1, 2), (2, 0)):
            length = TRACKS[row][2]
            with self.subTest(f"item {row + 1} to item {following + 1}"):
                moved = wait_until(lambda: player.selected_rows() == [following] and time.monotonic(),
                                   length + 3, f"item {following + 1} to be selected")
                self.assertAlmostEqual(moved - started, length, delta=ADVANCE_TOLERANCE,
                                       msg=f"item {row + 1} (L = {length} s) was left {moved - started:.2f} s "
                                           f"after it started")
                Listener.wait_for(TRACKS[following][1], what=f"item {following + 1} after the move")
                self.shot(f"moved-to-item-{following + 1}")
                self.assertEqual(player.maximum(), TRACKS[following][2], "the slider's maximum follows")
                self.assertLessEqual(player.value(), 2, "the slider starts over")
                started = moved
        self.assertSounds(TRACKS[0][1], 1.0, "the first item plays after the last")

    def test_stop_silences_play_sounds_again_and_the_slider_seeks(self):
        player = self.start_with(LADDER_NAME)
        player.click(player.items()[0])
        Listener.wait_for(LADDER[0], what="the ladder's first second")
        time.sleep(1.0)

        with self.subTest("停止"):
            player.press("停止")
            Listener.wait_for_silence(2.0, "停止")
            self.assertEnabled(player.slider, False, "the slider after 停止")
            self.assertLessEqual(player.value(), 1, "停止 parks the slider at its start")
            self.assertSilent(1.5, "after 停止")
            self.assertLessEqual(player.value(), 1, "the slider does not count after 停止")
            self.shot("stopped")

        with self.subTest("播放"):
            player.press("播放")
            # The player stands at the track's beginning after a stop, so 播放 starts it again.
            Listener.wait_for(LADDER[0], what="the ladder's first second after 播放")
            self.assertEnabled(player.slider, True, "the slider after 播放")
            before = player.value()
            time.sleep(1.5)
            self.assertGreater(player.value(), before, "the slider counts again")

        # The slider takes the keyboard focus from 播放 two Tabs on (停止, then the slider). Each arrow key
        # seeks; four in a row move the place by four seconds, farther than the track goes in the time it
        # takes to hear it, and backwards too.
        DESKTOP.key("Tab", "Tab")
        wait_until(lambda: player.focused() == ("slider", player.slider.name), 5, "the slider to have the focus")
        self.assertSeek(player, lambda: DESKTOP.key(*["Right"] * 4), +4, "the Right arrow key four times")
        self.assertSeek(player, lambda: DESKTOP.key(*["Left"] * 4), -4, "the Left arrow key four times")

        def page_click():
            x, y, width, height = player.slider.extents()
            DESKTOP.click_at(x + width - 4, y + height // 2)  # on the channel, right of the handle

        self.assertSeek(player, page_click, +5, "a click on the channel right of the handle (a page step)")

class RemovingWhilePlayingTest(UserTest):

    def test_delete_and_clear_leave_the_sound_alone_and_an_emptied_list_stops_at_the_track_end(self):
        (name_a, freq_a, length_a), (name_b, _, _) = TRACKS[1], TRACKS[0]
        player = self.start_with(name_a, name_b)
        player.click(player.items()[0])
        clicked = time.monotonic()
        Listener.wait_for(freq_a, what="the first item after its click")

        with self.subTest("删除 the item that plays"):
            mark = Listener.now()
            player.press("删除")
            wait_until(lambda: player.item_names() == ["1. tone-440.mp3"], 5, "the list renumbered")
            self.assertSoundsSince(freq_a, mark, "the deleted item's track sounds on, uninterrupted")
            # The item that moved up is selected but not played.
            self.assertSelected(player, [0], "the next item selected in the deleted one's place")
            self.assertEnabled(player.slider, True, "the slider after 删除")
            self.shot("deleted")

        with self.subTest("清除列表"):
            mark = Listener.now()
            player.press("清除列表")
            wait_until(lambda: player.item_names() == [], 5, "the list emptied")
            self.assertSoundsSince(freq_a, mark, "the track sounds on after the list was cleared")
            self.assertEnabled(player.slider, True, "the slider after 清除列表")
            self.shot("cleared")

        with self.subTest("the track ends with the list empty"):
            stopped = wait_until(lambda: not player.slider.enabled() and time.monotonic(), length_a + 3,
                                 "the slider to be disabled at the track's end")
            self.assertAlmostEqual(stopped - clicked, length_a, delta=ADVANCE_TOLERANCE,
                                   msg="the player stops where it would have moved on")
            Listener.wait_for_silence(2.0, "the end of the track with the list empty")
            self.assertSilent(1.5, "nothing plays after the track ended with the list empty")
            self.assertEnabled(player.slider, False, "the slider stays disabled")
            self.assertTrue(player.program.running(), player.program.log())
            self.shot("stopped-with-empty-list")


class TrayWhilePlayingTest(UserTest):
    """Hiding and showing, the tray icon and the sound going on are test_tray.py's; here the player moves on
    to the next track while its window is hidden, and shows it when it comes back."""

    def test_the_next_track_starts_while_the_window_is_hidden_in_the_tray(self):
        (first, freq_first, length), (second, freq_second, _) = TRACKS[0], TRACKS[2]
        player = self.start_with(first, second)
        player.click(player.items()[0])
        clicked = time.monotonic()
        Listener.wait_for(freq_first, what="the first item after its click")

        player.press("托盘图标")
        wait_until(lambda: not player.window.window.viewable(), 5, "the window to be hidden")
        icons = wait_until(DESKTOP.tray_icons, 5, "the player's icon in the tray")
        self.assertEqual([pid for _, pid in icons], [player.program.pid], "one tray icon, the player's")
        self.shot("hidden")

        moved = wait_until(lambda: player.selected_rows() == [1] and time.monotonic(), length + 3,
                           "the second item to be selected while hidden")
        self.assertAlmostEqual(moved - clicked, length, delta=ADVANCE_TOLERANCE,
                               msg="the move to the next track keeps its time while the window is hidden")
        Listener.wait_for(freq_second, what="the second item, started while hidden")
        self.assertFalse(player.window.window.viewable(), "the window stays hidden")

        x, y, width, height = Window(DESKTOP, icons[0][0]).client_geometry()
        DESKTOP.click_at(x + width // 2, y + height // 2)
        wait_until(player.window.window.viewable, 5, "a left click on the tray icon to show the window")
        self.shot("shown-again")
        self.assertSelected(player, [1], "the window shows the item that plays")
        self.assertEqual(player.maximum(), TRACKS[2][2], "and the slider its length")
        self.assertEnabled(player.slider, True, "the slider while the second item plays")
        self.assertSounds(freq_second, 1.0, "the second item plays on after the window came back")


class InformationBoxTest(UserTest):

    def test_help_menu_boxes_show_their_exact_texts(self):
        player = self.start()
        for item, title, text in ((0, "作者", AUTHOR_TEXT), (1, "帮助", HELP_TEXT)):
            with self.subTest(title):
                player.window.click_menu(1, item)  # 帮助 -> 作者, 帮助文件
                box = wait_until(lambda: player.box(title), 5, f"the box titled {title!r}")
                self.shot(f"box-{title}")
                self.assertIn(box.role, ("alert", "dialog"))
                labels = [a.name for a in box.find_all("label") if a.name]
                self.assertEqual(labels, [text], f"the {title} box's text")
                buttons = [a.name for a in box.find_all("push button")]
                self.assertEqual(len(buttons), 1, f"one button: {buttons}")
                player.click(box.find("push button"))
                wait_until(lambda: player.box(title) is None, 5, f"the {title} box to close")
                self.assertTrue(player.program.running())


class RightClickTest(UserTest):

    def test_a_right_click_on_an_item_neither_selects_nor_plays_it(self):
        player = self.start_with(TRACKS[0][0], TRACKS[1][0])
        _, freq_a, _ = TRACKS[0]
        player.click(player.items()[0])
        Listener.wait_for(freq_a, what="the first item after its click")

        mark = Listener.now()
        DESKTOP.click_at(*player.items()[1].centre(), button=3)
        time.sleep(1.0)
        self.shot("right-clicked")
        self.assertSelected(player, [0], "the playing item stays selected after a right click on another")
        self.assertSoundsSince(freq_a, mark, "the first item sounds on after the right click", at_least=3)
        # 删除 takes the item that plays, not the one that was right-clicked.
        player.press("删除")
        wait_until(lambda: player.item_names() == ["1. tone-660.mp3"], 5, "the playing item deleted")


class ChineseDesktopTest(UserTest):
    """Under a Chinese locale the open dialog and the boxes speak Chinese, as every Qt program there does,
    and the player's own words stay as they are."""

    @classmethod
    def setUpClass(cls):
        # The locale compiled into a folder of the test's own (LOCPATH), as a Chinese desktop has it, without
        # touching the machine's locales.
        locales = tempfile.mkdtemp(prefix="muqing-locales-")
        cls.addClassCleanup(shutil.rmtree, locales, ignore_errors=True)
        r = subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        if not os.path.isdir(os.path.join(locales, "zh_CN.UTF-8")):
            raise DesktopError(f"localedef could not make zh_CN.UTF-8: {r.stdout}")
        cls.ENV = {"LOCPATH": locales, "LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8", "LANGUAGE": "zh_CN:zh"}

    @staticmethod
    def names(accessible, role):
        return [a.name.replace("&", "") for a in accessible.find_all(role) if a.name]

    def test_the_open_dialog_and_the_boxes_speak_the_desktops_language(self):
        player = self.start(extra_env=self.ENV)
        self.assertEqual(sorted(player.buttons), sorted(CAPTIONS), "the player's own captions")

        before = set(player.other_windows())
        player.press("打开")
        dialog = wait_until(lambda: next(iter(set(player.other_windows()) - before), None), 10, "the open dialog")
        wait_until(lambda: self.names(dialog, "push button"), 5, "the dialog's buttons")
        self.shot("open-dialog")
        buttons = self.names(dialog, "push button")
        labels = self.names(dialog, "label")
        self.assertTrue(any(b.startswith("取消") for b in buttons), f"a 取消 button: {buttons}")
        self.assertTrue(any(b.startswith("打开") for b in buttons), f"an 打开 button: {buttons}")
        english = {"Open", "Cancel", "Look in:", "File name:", "Files of type:"}
        self.assertFalse(english & set(buttons + labels), f"English words in the dialog: {buttons + labels}")
        DESKTOP.key("Escape")
        wait_until(lambda: dialog not in player.other_windows(), 5, "the open dialog to close")

        player.window.click_menu(1, 1)  # 帮助 -> 帮助文件
        box = wait_until(lambda: player.box("帮助"), 5, "the help box")
        self.shot("help-box")
        box_buttons = self.names(box, "push button")
        self.assertEqual(len(box_buttons), 1, f"one button: {box_buttons}")
        self.assertTrue(box_buttons[0].startswith("确定"), f"the box's button: {box_buttons}")
        self.assertEqual([a.name for a in box.find_all("label") if a.name], [HELP_TEXT])
        player.click(box.find("push button"))
        wait_until(lambda: player.box("帮助") is None, 5, "the help box to close")


class ExitWhilePlayingTest(UserTest):

    def test_each_way_out_ends_the_program_with_exit_code_0_in_the_middle_of_a_track(self):
        ways = [
            ("退出", lambda player: player.press("退出")),
            ("文件/退出", lambda player: player.window.click_menu(0, 1)),
            ("the close box", lambda player: DESKTOP.click_at(*player.window.close_box())),
        ]
        name, frequency, _ = TRACKS[1]
        for how, way in ways:
            with self.subTest(how):
                player = self.start_with(name)
                player.click(player.items()[0])
                Listener.wait_for(frequency, what="the track before the exit")
                way(player)
                self.assertExitsWithZero(player, how)
                Listener.wait_for_silence(2.0, f"the sound ending with the program ({how})")


class KeyboardOnlyTest(UserTest):
    """The user never touches the mouse: Tab, Space, typing, the arrow keys, Alt and Enter."""

    ORDER = [("push button", "打开"), ("push button", "退出"), ("push button", "托盘图标"),
             ("push button", "播放"), ("push button", "停止"), ("slider", SLIDER_NAME), ("list", LIST_NAME),
             ("push button", "删除"), ("push button", "清除列表")]

    def step_focus(self, player, key):
        """Presses key and returns where the focus went."""
        current = player.focused()
        DESKTOP.key(key)
        try:
            return wait_until(lambda: player.focused() != current and player.focused(), 2, f"{key} to move the focus")
        except DesktopError:
            return player.focused()

    def tab_to(self, player, target, key="Tab"):
        for _ in range(len(self.ORDER) + 1):
            if player.focused() == target:
                return
            self.step_focus(player, key)
        self.fail(f"{target} never took the focus with {key}; it is on {player.focused()}")

    def wait_focus(self, player, target, what):
        try:
            wait_until(lambda: player.focused() == target, 3, what)
        except DesktopError:
            self.fail(f"{what}: the focus is on {player.focused()}, not on {target}")

    def test_the_whole_player_by_keyboard(self):
        player = self.start()
        self.wait_focus(player, self.ORDER[0], "打开 has the focus when the window opens")
        tone, _, _ = TRACKS[0]

        with self.subTest("Space on 打开 and typing the path into the dialog"):
            for name in (tone, LADDER_NAME):
                player.add_through_dialog(FIXTURES[name], by_keyboard=True)
                self.wait_focus(player, self.ORDER[0], "the focus back on 打开 after the dialog")
            self.assertEqual(player.item_names(), ["1.tone-440.mp3", "2.ladder.mp3"])

        with self.subTest("arrows in the list play the item they select"):
            # Tabbing into the list puts the focus frame on its first item without selecting it; each arrow key
            # then moves the selection, and the item it selects plays.
            self.tab_to(player, self.ORDER[6])
            self.assertSelected(player, [], "nothing selected by tabbing into the list")
            for key, row, frequency in (("Down", 1, LADDER[0]), ("Up", 0, TRACKS[0][1]), ("Down", 1, LADDER[0])):
                DESKTOP.key(key)
                wait_until(lambda: player.selected_rows() == [row], 3, f"{key} to select item {row + 1}")
                Listener.wait_for(frequency, what=f"item {row + 1}, selected with {key}")
            self.assertEnabled(player.slider, True, "the slider while the second item plays")
            self.shot("keyboard-second-item")

        with self.subTest("Tab order"):
            # From the list, once round: every control in order, the slider included now that it is enabled.
            seen = [player.focused()]
            for _ in range(len(self.ORDER)):
                seen.append(self.step_focus(player, "Tab"))
            start = self.ORDER.index(("list", LIST_NAME))
            self.assertEqual(seen, self.ORDER[start:] + self.ORDER[:start] + [self.ORDER[start]])

        with self.subTest("arrow keys on the slider seek"):
            self.tab_to(player, ("slider", SLIDER_NAME), key="shift+Tab")
            self.assertSeek(player, lambda: DESKTOP.key(*["Right"] * 4), +4, "the Right arrow key four times")

        with self.subTest("Space on 停止 and 播放"):
            self.tab_to(player, ("push button", "停止"), key="shift+Tab")
            DESKTOP.key("space")
            Listener.wait_for_silence(2.0, "Space on 停止")
            self.assertEnabled(player.slider, False, "the slider after 停止")
            self.assertEqual(self.step_focus(player, "shift+Tab"), ("push button", "播放"), "Shift+Tab from 停止")
            DESKTOP.key("space")
            Listener.wait_for(LADDER[0], what="Space on 播放")
            self.assertEnabled(player.slider, True, "the slider after 播放")

        with self.subTest("Alt, the arrows and Enter open the help box"):
            for key, focus, what in (("alt", "文件", "Alt to highlight 文件"),
                                     ("Right", "帮助", "Right to move to 帮助"),
                                     ("Down", "作者", "Down to open 帮助 on 作者"),
                                     ("Down", "帮助文件", "Down to move to 帮助文件")):
                DESKTOP.key(key)
                self.wait_focus(player, ("menu item", focus), what)
            DESKTOP.key("Return")
            box = wait_until(lambda: player.box("帮助"), 5, "the help box")
            self.shot("keyboard-help-box")
            self.assertEqual([a.name for a in box.find_all("label") if a.name], [HELP_TEXT])
            DESKTOP.key("Return")
            wait_until(lambda: player.box("帮助") is None, 5, "Enter to close the help box")
            heard = [f for f in Listener.pitches(Listener.now() - SAMPLE_RATE, candidates=LADDER) if f]
            self.assertGreaterEqual(len(heard), 3, "the track sounds on behind the box")

        with self.subTest("Space on 退出"):
            self.tab_to(player, ("push button", "退出"), key="shift+Tab")
            DESKTOP.key("space")
            self.assertExitsWithZero(player, "Space on 退出")


    def test_space_in_the_list_plays_the_item_under_the_focus_frame(self):
        # Tabbing into the list puts the focus frame on its first item without selecting it; Space selects it.
        player = self.start()
        for name in (TRACKS[0][0], TRACKS[1][0]):
            player.add_through_dialog(FIXTURES[name], by_keyboard=True)
            self.wait_focus(player, self.ORDER[0], "the focus back on 打开 after the dialog")
        self.tab_to(player, ("list", LIST_NAME))
        self.assertSelected(player, [], "nothing selected by tabbing into the list")
        DESKTOP.key("space")
        wait_until(lambda: player.selected_rows() == [0], 3, "Space to select the item under the focus frame")
        Listener.wait_for(TRACKS[0][1], what="the item that Space selected")
        self.assertEnabled(player.slider, True, "the slider while the item plays")


class AccessibilityTest(UserTest):

    def test_every_control_is_named_for_what_it_is_with_its_role(self):
        player = self.start()
        area = player.slider.obj.get_parent()
        controls = [(c.get_role_name(), c.get_name()) for c in
                    (area.get_child_at_index(i) for i in range(area.get_child_count()))]
        self.assertEqual(controls[:9], KeyboardOnlyTest.ORDER, "the controls, in their order")
        label = controls[9:]
        self.assertEqual(len(label), 1, f"one more object, the credit: {label}")
        role, name = label[0]
        self.assertEqual(role, "label")
        credit = player.frame.find("label")
        readable = credit.name + " " + credit.text()
        self.assertIn("木青", readable)
        self.assertIn("QQ 00000000", readable)

        # Each object stands where its control is drawn, so a screen reader's pointer finds it.
        layout = {"打开": "按钮3", "退出": "按钮1", "托盘图标": "按钮5", "播放": "按钮2", "停止": "按钮4",
                  "删除": "按钮6", "清除列表": "按钮7"}
        for caption, control in layout.items():
            with self.subTest(caption):
                self.assertEqual(player.buttons[caption].extents(), player.window.control_rect(control))
        self.assertEqual(player.slider.extents(), player.window.control_rect("滑块条1"))
        self.assertEqual(player.list.extents(), player.window.control_rect("列表框1"))
        self.assertEqual(credit.extents(), player.window.control_rect("标签1"))

        # The menus read as menus, each item by its caption.
        menus = {m.name: [i.name for i in m.find_all("menu item") if i != m]
                 for m in player.frame.find("menu bar").children()}
        self.assertEqual(menus, {"文件": ["打开", "退出"], "帮助": ["作者", "帮助文件"]})

        # Whatever takes the focus has a name.
        unnamed = [a for a in player.app.walk() if "focusable" in a.states() and not a.name
                   and a.role not in ("list item",)]
        self.assertEqual(unnamed, [], "focusable objects without a name")

        # The slider's value reads as seconds within its range: 1 of 1..10 before anything played.
        self.assertEqual(player.slider.value(), (1.0, 1.0, 10.0))


# Mapped files that no package owns by nature: caches that programs write (fontconfig's), and what lives in
# memory only.
UNOWNED_BY_NATURE = re.compile(r"^(/var/cache/|/memfd:|/dev/shm/|/SYSV)|\(deleted\)$")


def packages_of_mapped_files(pid, own):
    """The Debian packages that own the files a running process has mapped: its libraries, the plugins and
    sound output modules it loaded, the fonts it reads; and the mapped files that no package owns, but for
    caches, memory and the files in the folder own (the test desktop's). A file under /usr is also looked up without it (Debian's merged
    /usr: the package may name /lib/... what the process maps as /usr/lib/...)."""
    with open(f"/proc/{pid}/maps") as f:
        files = sorted({line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6
                        and line.split(None, 5)[5].startswith("/")})
    files = [path for path in files if not UNOWNED_BY_NATURE.search(path) and not path.startswith(own + "/")]
    names = {path: [path] + ([path[4:]] if path.startswith("/usr/") else []) for path in files}
    r = subprocess.run(["dpkg-query", "-S", *(name for aliases in names.values() for name in aliases)],
                       capture_output=True, text=True)
    # 0: every name found; 1: some not found, each told on standard error; anything else is a failure.
    if r.returncode not in (0, 1) or r.returncode == 1 and "no path found matching pattern" not in r.stderr:
        raise AssertionError(f"dpkg-query -S failed ({r.returncode}): {r.stderr}")
    owners, owned = {}, set()
    for line in r.stdout.splitlines():
        packages, _, path = line.partition(": ")
        owned.add(path)
        for package in packages.split(", "):
            owners.setdefault(package.split(":")[0], path)
    unowned = [path for path, aliases in names.items() if not owned & set(aliases)]
    return owners, unowned


# Libraries that another library loads only when they are there (libX11 looks for libXcursor for cursor
# themes): the player works without them, so its Depends need not pull them in.
LOADED_WHEN_PRESENT = {"libxcursor1", "libxrender1"}


def essential(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Essential}", package], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"dpkg-query -W {package} failed ({r.returncode}): {r.stderr}")
    return r.stdout.strip() == "yes"


def dependency_closure(depends):
    """Every package that installing the given Depends field pulls in (each alternative followed)."""
    names = [re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", alternative).group(1)
             for clause in depends.split(",") for alternative in clause.split("|")]
    r = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
                        "--no-breaks", "--no-replaces", "--no-enhances", *names],
                       capture_output=True, text=True, check=True)
    return {line.strip().split(":")[0] for line in r.stdout.splitlines() if line and not line.startswith(" ")}


class InstalledPackageTest(UserTest):
    """The .deb built from this tree, installed with apt-get, tried and removed again."""

    def sudo(self):
        if os.geteuid() == 0:
            return []
        if shutil.which("sudo") and subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode == 0:
            return ["sudo", "-n"]
        self.skipTest("installing a package needs root, and sudo is not available without a password")

    def apt(self, *args, check=True, cwd=None):
        r = subprocess.run([*self.sudo_prefix, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get",
                            "-o", "DPkg::Lock::Timeout=120", *args], cwd=cwd, capture_output=True, text=True,
                           timeout=600)
        if check:
            self.assertEqual(r.returncode, 0, f"apt-get {' '.join(args)}:\n{r.stdout}\n{r.stderr}")
        return r

    def installed(self):
        r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "muqing-player"], capture_output=True, text=True)
        return r.stdout == "install ok installed"

    def icon_sizes(self):
        """The (width, height) of each image of the program's icon file."""
        with open(os.path.join(SOURCE_DIR, "ui", "assets", "muqing.ico"), "rb") as f:
            data = f.read()
        _, _, count = struct.unpack("<HHH", data[:6])
        sizes = set()
        for i in range(count):
            w, h = data[6 + 16 * i], data[7 + 16 * i]
            sizes.add((w or 256, h or 256))
        return sizes

    def test_the_built_package_installs_plays_exits_and_removes(self):
        self.sudo_prefix = self.sudo()
        workdir = tempfile.mkdtemp(prefix="muqing-e2e-deb-")
        self.addCleanup(shutil.rmtree, workdir, True)

        r = subprocess.run(["cpack", "-G", "DEB", "-B", workdir], cwd=PACKAGE_BUILD, capture_output=True,
                           text=True, timeout=900)
        self.assertEqual(r.returncode, 0, f"cpack:\n{r.stdout}\n{r.stderr}")
        debs = glob.glob(os.path.join(workdir, "muqing-player_*.deb"))
        self.assertEqual(len(debs), 1, f"one package: {os.listdir(workdir)}")
        shutil.copy(debs[0], DESKTOP.artifacts)
        fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Depends", "Recommends"], capture_output=True,
                                text=True, check=True).stdout
        self.assertIn("Recommends: qt6-wayland\n", fields, "Qt's Wayland plugin is recommended")
        self.assertNotIn("wayland", fields.split("Recommends:")[0], "an X11-only system needs nothing of Wayland")

        # From here on the package is removed again, whatever happens.
        self.addCleanup(lambda: self.installed() and self.apt("remove", "-y", "muqing-player", check=False))
        self.apt("install", "-y", "./" + os.path.basename(debs[0]), cwd=workdir)
        self.assertTrue(self.installed())
        installed = "/usr/bin/muqing-player"
        self.assertTrue(os.access(installed, os.X_OK), f"{installed} is not installed")

        player = self.start(installed)
        self.shot("installed-player")
        icon = player.window.window.prop("_NET_WM_ICON")
        shown = {(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icon)}
        self.assertEqual(shown, self.icon_sizes(), "_NET_WM_ICON holds the program icon's sizes")

        player.add_through_dialog(FIXTURES[TRACKS[2][0]])
        player.click(player.items()[0])
        Listener.wait_for(TRACKS[2][1], what="the installed player's first track")
        self.assertSounds(TRACKS[2][1], 1.0, "the installed player plays on")

        # On this machine everything is installed already, so apt-get's success proves nothing of the
        # Depends: every package whose files the playing player has mapped (libraries, Qt's platform plugin,
        # the sound output's modules, the CJK font) must be pulled in by the Depends on a machine without it.
        depends = re.search(r"^Depends: (.*)$", fields, re.MULTILINE).group(1)
        pulled = dependency_closure(depends)
        used, unowned = packages_of_mapped_files(player.program.pid, os.path.dirname(DESKTOP.home))
        self.assertEqual(unowned, [], "files the installed player maps that no package owns")
        # The lookup found what it must: the package's own program and the libraries it links.
        self.assertIn("muqing-player", used)
        self.assertTrue({"libmpg123-0", "libqt6widgets6"} <= set(used), f"the packages found: {sorted(used)}")
        unpulled = {package: path for package, path in used.items()
                    if package not in pulled | LOADED_WHEN_PRESENT | {"muqing-player"} and not essential(package)}
        self.assertEqual(unpulled, {}, f"packages the player uses that its Depends ({depends}) do not pull in")
        player.press("退出")
        self.assertExitsWithZero(player, "退出 in the installed player")

        self.apt("remove", "-y", "muqing-player")
        self.assertFalse(self.installed(), "the package is removed again")
        self.assertFalse(os.path.exists(installed), f"{installed} is gone with the package")


def load_tests(loader, tests, pattern):
    """The package scenario runs only when given the build folder to package, and then alone."""

    def cases(suite):
        for test in suite:
            if isinstance(test, unittest.TestSuite):
                yield from cases(test)
            else:
                yield test

    return unittest.TestSuite(case for case in cases(tests)
                              if isinstance(case, InstalledPackageTest) == (PACKAGE_BUILD is not None))


if __name__ == "__main__":
    BINARY = program_from_argv()
    if "--package-build" in sys.argv:
        i = sys.argv.index("--package-build")
        PACKAGE_BUILD = os.path.abspath(sys.argv[i + 1])
        del sys.argv[i:i + 2]
    end_on_termination()
    result = unittest.main(verbosity=2, exit=False).result
    # A skip exits with 77, which ctest reports as a skip rather than a pass; so does a run of nothing.
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped or not result.testsRun else 0)
