"""The player's window under a real X server and window manager: title, frame size, placement, fixed size,
drawing (background picture, CJK captions), the open dialog and the four ways out of the program.

Usage: test_window.py /path/to/muqing-player [unittest options]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (Desktop, DesktopError, Window, artifacts_dir, end_on_termination,  # noqa: E402
                     program_from_argv, wait_until)
from images import Image, ink, mean_difference  # noqa: E402
from player import (CONTROLS, EXIT, OPEN, OUTER_HEIGHT, OUTER_WIDTH, TITLE, PlayerWindow, background,  # noqa: E402
                    make_tone_mp3)

BINARY = None
EXIT_TIMEOUT = 10


class PlayerOnDesktop(unittest.TestCase):
    """Each test gets a fresh desktop (Xvfb + openbox, no panel) and a fresh player on it."""

    def setUp(self):
        self.desktop = Desktop(artifacts=artifacts_dir(BINARY), name=self.id().rsplit(".", 1)[-1])
        self.desktop.__enter__()
        self.addCleanup(self.desktop.close)
        self.program = None

    def start(self):
        self.program = self.desktop.start_program(BINARY)
        self.addCleanup(self.program.stop)
        return PlayerWindow(self.desktop, self.program)

    def assertExitsWithZero(self, how):
        code = self.program.wait(EXIT_TIMEOUT)
        self.assertIsNotNone(code, f"{how}: the program is still running {EXIT_TIMEOUT} s later")
        self.assertEqual(code, 0, f"{how}: exit code {code}\n{self.program.log()}")


class WindowGeometryTest(PlayerOnDesktop):

    def test_window_is_titled_316_by_403_over_its_frame_and_centred(self):
        player = self.start()
        self.desktop.screenshot("window")
        x, y, width, height = player.frame

        self.assertIn(f'= "{TITLE}"', player.window.prop("_NET_WM_NAME"))
        self.assertEqual((width, height), (OUTER_WIDTH, OUTER_HEIGHT),
                         f"frame incl. decoration {player.window.frame_extents()} (left, right, top, bottom)")
        # The frame window openbox reparented the client into must measure the same.
        frame_info = self.desktop.run(["xwininfo", "-id", str(player.window.parent())])
        self.assertIn(f"Width: {OUTER_WIDTH}\n", frame_info)
        self.assertIn(f"Height: {OUTER_HEIGHT}\n", frame_info)

        # The player centres on the work area; with no panel on this desktop that is the whole screen.
        area = self.desktop.work_area()
        self.assertEqual(area, (0, 0, 1280, 800))
        self.assertAlmostEqual(x, area[0] + (area[2] - OUTER_WIDTH) / 2, delta=1)
        self.assertAlmostEqual(y, area[1] + (area[3] - OUTER_HEIGHT) / 2, delta=1)

    def test_window_cannot_be_resized_or_maximised(self):
        player = self.start()
        before = player.frame
        _, _, client_width, client_height = player.window.client_geometry()

        hints = player.window.normal_hints()
        self.assertEqual(hints.get("minimum"), (client_width, client_height))
        self.assertEqual(hints.get("maximum"), (client_width, client_height))
        actions = player.window.allowed_actions()
        self.assertTrue({"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"} <= actions,
                        actions)
        self.assertFalse(actions & {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                    "_NET_WM_ACTION_MAXIMIZE_VERT"}, actions)

        attempts = [
            ("a client resize request", lambda: self.desktop.run(
                ["xdotool", "windowsize", str(player.id), "600", "500"])),
            ("a double click on the title bar", lambda: self.desktop.click_at(
                before[0] + 60, before[1] + player.window.frame_extents()[2] // 2, repeat=2)),
            ("a drag of the bottom-right corner", lambda: self.desktop.drag(
                before[0] + before[2] - 1, before[1] + before[3] - 1,
                before[0] + before[2] + 150, before[1] + before[3] + 120)),
        ]
        for how, attempt in attempts:
            with self.subTest(how):
                attempt()
                after = player.settled_frame()
                self.assertEqual(after[2:], before[2:], f"after {how}")
                self.assertNotIn("MAXIMIZED", player.window.prop("_NET_WM_STATE"))

        with self.subTest("the same double click maximises a window that allows it"):
            # The binding exists on this desktop (its own openbox configuration): the player's refusal counts.
            other = self.desktop.spawn(["xmessage", "-geometry", "300x100+40+40", "a window that may be maximised"],
                                       name="xmessage")
            self.addCleanup(other.kill)
            found = wait_until(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--class", "xmessage"],
                                                        check=False).split(), 10, "the other window")
            window = Window(self.desktop, int(found[0]))
            wait_until(lambda: len(self.desktop.cardinals(window.id, "_NET_FRAME_EXTENTS")) == 4, 10,
                       "the other window's frame")
            x, y, _, _ = window.frame_geometry()
            self.desktop.click_at(x + 60, y + window.frame_extents()[2] // 2, repeat=2)
            wait_until(lambda: "MAXIMIZED" in window.prop("_NET_WM_STATE"), 5, "the other window to be maximised")


class WindowDrawingTest(PlayerOnDesktop):

    def test_background_picture_fills_the_area_under_the_controls(self):
        player = self.start()
        screen = self.desktop.capture()
        ax, ay = player.area_origin()
        _, cy, width, height = player.window.client_geometry()
        area_height = height - player.menu_height
        self.assertGreater(player.menu_height, 0, "a menu bar above the area")

        picture = background(width, area_height)
        # Compare every pixel that no control covers (with a margin for focus frames and shadows).
        covered = [(l - 3, t - 3, l + w + 3, t + h + 3) for l, t, w, h in CONTROLS.values()]
        shown, expected = bytearray(), bytearray()
        for row in range(0, area_height, 2):
            for col in range(0, width, 2):
                if any(l <= col < r and t <= row < b for l, t, r, b in covered):
                    continue
                shown += bytes(screen.pixel(ax + col, ay + row))
                expected += bytes(picture.pixel(col, row))
        self.assertGreater(len(shown), 3 * 5000)
        diff = mean_difference(Image(len(shown) // 3, 1, bytes(shown)), Image(len(expected) // 3, 1,
                                                                               bytes(expected)))
        self.assertLess(diff, 2.0, "the area shows the picture's top-left region, unscaled")

    def test_captions_draw_as_chinese_glyphs(self):
        fonts = subprocess.run(["fc-list", ":lang=zh"], stdout=subprocess.PIPE, text=True).stdout
        self.assertTrue(fonts.strip(), "no font with Chinese glyphs installed (fonts-wqy-microhei)")

        player = self.start()
        screen = self.desktop.capture()
        self.desktop.screenshot("captions")
        # Four buttons of one size with two-character captions: 打开, 退出, 播放, 停止. A missing font draws
        # every character as the same box (or nothing), so the captions' ink would be empty or identical.
        glyphs = {}
        for name in ("按钮3", "按钮1", "按钮2", "按钮4"):
            x, y, w, h = player.control_rect(name)
            glyphs[name] = ink(screen.crop(x + 3, y + 3, w - 6, h - 6))
            self.assertGreater(len(glyphs[name]), 30, f"{name}'s caption has (almost) no ink")
            width = max(px for px, _ in glyphs[name]) + 1
            self.assertGreater(width, 16, f"{name}'s caption is narrower than two characters")
        names = list(glyphs)
        for i, a in enumerate(names):
            for b in names[i + 1:]:
                overlap = len(glyphs[a] & glyphs[b]) / len(glyphs[a] | glyphs[b])
                self.assertLess(overlap, 0.6, f"the captions of {a} and {b} look alike")


class OpenDialogTest(PlayerOnDesktop):

    def test_a_path_typed_into_the_open_dialog_adds_an_item_and_leaves_nothing_on_screen(self):
        folder = tempfile.mkdtemp(prefix="muqing-e2e-dialog-")
        self.addCleanup(shutil.rmtree, folder, True)
        track = make_tone_mp3(folder, "song", 440, 1)
        player = self.start()
        x, y, width, _ = player.control_rect("列表框1")
        first_row = (x + 3, y + 3, width - 6, 14)
        self.assertEqual(len(self.desktop.capture().crop(*first_row).colours()), 1, "an empty list")

        player.add_through_dialog(track)

        wait_until(lambda: len(self.desktop.capture().crop(*first_row).colours()) > 1, 5,
                   "the new item's text in the list's first row")
        # Typing fills in the file name field's completion list; Enter accepts the dialog, and nothing of it
        # may stay behind: a list left on the screen would swallow the user's next click.
        def leftovers():
            return player.visible_windows() - {player.id}

        try:
            wait_until(lambda: not leftovers(), 2, "the dialog's windows to be gone")
        except DesktopError:
            self.desktop.screenshot("open-dialog-leftover")
            self.fail(f"windows of the program still shown after the dialog closed: "
                      f"{[hex(w) for w in leftovers()]}")


    def test_a_click_on_the_window_while_the_dialog_is_open_leaves_the_dialog_in_front_taking_the_keys(self):
        folder = tempfile.mkdtemp(prefix="muqing-e2e-dialog-")
        self.addCleanup(shutil.rmtree, folder, True)
        track = make_tone_mp3(folder, "song", 440, 1)
        player = self.start()
        before = player.managed_windows()
        player.click_control(OPEN)
        dialog = next(iter(wait_until(lambda: player.managed_windows() - before, 10, "the open dialog")))
        # The dialog opens centred over the window, which it outsizes: moved aside, the window shows a part to
        # click, the strip at its left edge where no control stands.
        self.desktop.run(["xdotool", "windowmove", "--sync", str(player.id), "0", "100"])
        player.settled_frame()
        x, y = player.area_origin()
        self.desktop.click_at(x + PlayerWindow.STRIP // 2, y + 200)
        self.desktop.screenshot("open-dialog-window-clicked")

        # The dialog was active before the click: it must stay so for the whole while the window manager takes
        # the click in (milliseconds), not merely be found so once.
        active = lambda: self.desktop.run(["xdotool", "getactivewindow"], check=False).strip()  # noqa: E731
        stacking = lambda: [int(v, 16) for v in re.findall(  # noqa: E731
            r"0x[0-9a-f]+", self.desktop.prop("root", "_NET_CLIENT_LIST_STACKING"))]
        held = time.monotonic() + 1.5
        while time.monotonic() < held:
            self.assertEqual(active(), str(dialog), "the dialog keeps the focus after the click on the window")
            order = stacking()
            self.assertGreater(order.index(dialog), order.index(player.id), "the dialog stays over the window")
            time.sleep(0.1)
        self.desktop.key("ctrl+a")
        self.desktop.type_text(track)
        self.desktop.key("Return")
        wait_until(lambda: dialog not in player.managed_windows(), 10, "the dialog to take the path and close")
        lx, ly, width, _ = player.control_rect("列表框1")
        wait_until(lambda: len(self.desktop.capture().crop(lx + 3, ly + 3, width - 6, 14).colours()) > 1, 5,
                   "the new item's text in the list's first row")


class ExitTest(PlayerOnDesktop):
    """按钮1 "退出", the menu item 文件/退出, the close box and the window manager's close command each end the
    program with exit code 0."""

    def exit_by_button(self, player):
        player.click_control(EXIT)

    def exit_by_menu(self, player):
        player.click_menu(0, 1)  # 文件 -> 打开, 退出

    def exit_by_close_box(self, player):
        self.desktop.click_at(*player.close_box())

    def exit_by_alt_f4(self, player):
        player.window.activate()
        self.desktop.key("alt+F4")

    def test_each_way_out_ends_the_program_with_exit_code_0(self):
        ways = [
            ("按钮1 退出", self.exit_by_button),
            ("文件/退出", self.exit_by_menu),
            ("the title bar's close box", self.exit_by_close_box),
            ("alt+F4 (the window manager's close)", self.exit_by_alt_f4),
        ]
        for how, way in ways:
            with self.subTest(how):
                player = self.start()
                way(player)
                self.assertExitsWithZero(how)
                wait_until(lambda: player.id not in self.desktop.client_list(), 5, "the window to be gone")


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
