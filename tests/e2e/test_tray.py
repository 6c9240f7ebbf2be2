"""Hiding the player into a real notification area (trayer, an XEmbed tray) and bringing it back; playback
going on, audibly, while the window is hidden.

Usage: test_tray.py /path/to/muqing-player [unittest options]
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, Window, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from sound import Recorder, dominant_frequency, rms, tone_share  # noqa: E402
from player import EXIT, OUTER_HEIGHT, OUTER_WIDTH, TRAY, PlayerWindow, make_tone_mp3  # noqa: E402

BINARY = None
TONE_HZ = 440


class TrayTest(unittest.TestCase):

    sound = False

    def setUp(self):
        self.desktop = Desktop(tray=True, sound=self.sound, artifacts=artifacts_dir(BINARY),
                               name=self.id().rsplit(".", 1)[-1])
        self.desktop.__enter__()
        self.addCleanup(self.desktop.close)
        self.program = self.desktop.start_program(BINARY)
        self.addCleanup(self.program.stop)
        self.player = PlayerWindow(self.desktop, self.program)

    # -- what the desktop shows ------------------------------------------------------------------------

    def program_icons(self):
        """The tray's embedded icons; every one must be the player's."""
        icons = self.desktop.tray_icons()
        for wid, pid in icons:
            self.assertEqual(pid, self.program.pid, f"tray icon 0x{wid:x} belongs to pid {pid}")
        return [wid for wid, _ in icons]

    def assertHidden(self):
        wait_until(lambda: not self.player.window.viewable(), 5, "the window to be unmapped")
        self.assertNotIn(self.player.id, self.desktop.client_list(), "a hidden window keeps no taskbar entry")
        self.assertTrue(self.program.running())

    def assertShown(self):
        wait_until(lambda: self.player.window.viewable(), 5, "the window to be mapped again")
        wait_until(lambda: self.player.id in self.desktop.client_list(), 5, "the window to be managed again")
        self.assertEqual(self.player.settled_frame()[2:], (OUTER_WIDTH, OUTER_HEIGHT))

    def hide(self):
        self.player.click_control(TRAY)
        self.assertHidden()
        icons = wait_until(self.program_icons, 5, "an icon in the tray")
        self.assertEqual(len(icons), 1, "one tray icon")
        return icons[0]

    def icon_geometry(self, icon):
        return Window(self.desktop, icon).client_geometry()

    def click_icon(self, icon, button=1):
        x, y, width, height = self.icon_geometry(icon)
        self.desktop.click_at(x + width // 2, y + height // 2, button=button)


class HideAndRestoreTest(TrayTest):

    def test_centred_on_the_work_area_with_the_panel_running(self):
        # The panel reserves its strip at the bottom (the test desktop sets its strut): the work area is not
        # the screen, and a window centred on the screen would sit a half strip too low.
        x, y, width, height = self.player.frame
        area = self.desktop.work_area()
        self.assertLess(area[3], 800, "the panel's strip is left out of the work area")
        self.assertAlmostEqual(x, area[0] + (area[2] - width) / 2, delta=1)
        self.assertAlmostEqual(y, area[1] + (area[3] - height) / 2, delta=1)

    def test_tray_button_hides_the_window_and_a_left_click_on_the_icon_brings_it_back(self):
        self.assertEqual(self.program_icons(), [], "no tray icon before the first hide")
        frame = self.player.frame

        icon = self.hide()
        self.desktop.screenshot("hidden-in-tray")
        x, y, width, height = self.icon_geometry(icon)
        self.assertGreaterEqual(y, 800 - 26, "the icon sits in the bottom panel")
        picture = self.desktop.capture().crop(x, y, width, height)
        self.assertGreater(len(picture.colours()), 8, "the tray icon shows a picture")

        self.click_icon(icon)
        self.assertShown()
        self.assertEqual(self.player.settled_frame(), frame, "shown again where it was")
        self.assertEqual(self.program_icons(), [icon], "the tray icon stays after the window is shown")

    def test_hide_show_hide_keeps_one_icon(self):
        first = self.hide()
        self.click_icon(first)
        self.assertShown()
        # A left click while the window is shown changes nothing: it does not toggle the window away.
        frame = self.player.settled_frame()
        self.click_icon(first)
        self.assertIsNone(self.program.wait(1.0))
        self.assertTrue(self.player.window.viewable())
        self.assertEqual(self.player.settled_frame(), frame)
        second = self.hide()
        self.assertEqual(second, first)
        self.assertEqual(len(self.program_icons()), 1)
        self.click_icon(second)
        self.assertShown()

    def test_other_buttons_on_the_icon_leave_the_window_hidden(self):
        icon = self.hide()
        for button, name in ((3, "right"), (2, "middle")):
            with self.subTest(name):
                self.click_icon(icon, button=button)
                self.desktop.key("Escape")  # closes a context menu, should one open
                self.assertIsNone(self.program.wait(1.0))
                self.assertFalse(self.player.window.viewable(), f"a {name} click showed the window")
        self.click_icon(icon)
        self.assertShown()

    def test_exit_after_restoring_from_the_tray(self):
        icon = self.hide()
        self.click_icon(icon)
        self.assertShown()
        self.player.click_control(EXIT)
        code = self.program.wait(10)
        self.assertEqual(code, 0, self.program.log())


class PlaybackWhileHiddenTest(TrayTest):

    sound = True

    def setUp(self):
        super().setUp()
        self.recorder = Recorder(self.desktop)
        self.addCleanup(self.recorder.stop)
        self.folder = tempfile.mkdtemp(prefix="muqing-e2e-tone-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.tone = make_tone_mp3(self.folder, "tone-440", TONE_HZ, 30)

    def add_track(self, path):
        self.player.add_through_dialog(path)

    def assertTone(self, seconds, what):
        for n in range(int(seconds / 0.5)):
            samples = self.recorder.record(0.5)
            level = rms(samples)
            self.assertGreater(level, 1000, f"{what}: near silence in half-second {n} (rms {level:.0f})")
            self.assertEqual(dominant_frequency(samples, (220, 330, TONE_HZ, 550, 660, 880)), TONE_HZ, what)
            self.assertGreater(tone_share(samples, TONE_HZ), 0.8, f"{what}: half-second {n} is not a clean tone")

    def test_the_track_keeps_sounding_while_the_window_is_hidden(self):
        silence = self.recorder.record(0.5)
        self.assertLess(rms(silence), 50, "silence before anything plays")

        self.add_track(self.tone)
        # The first item sits at the top of the list box.
        self.player.click_control("列表框1", dy=8)
        wait_until(lambda: rms(self.recorder.record(0.25)) > 1000, 10, "the tone to start")
        self.assertTone(1.0, "playing with the window shown")

        handle_before = self.player.slider_handle_x(self.desktop.capture())
        icon = self.hide()
        self.assertTone(4.0, "playing while hidden in the tray")

        # The progress count went on while the window was hidden: the handle moved on by several seconds.
        self.click_icon(icon)
        self.assertShown()
        handle_after = self.player.slider_handle_x(self.desktop.capture())
        self.assertGreater(handle_after - handle_before, 10,
                           f"the slider's handle moved from {handle_before:.1f} to {handle_after:.1f} px")
        self.assertTone(1.0, "playing after the window came back")


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
