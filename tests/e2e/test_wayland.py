"""The player on Wayland: Qt's Wayland platform on Debian's weston, run with its x11 back end as a window of the
test desktop's X server, so that xdotool's clicks and keys reach the compositor and through it the player
(weston's headless back end has no seat). The window opens at its fixed size, 打开 shows the dialog in front of
it; with the dialog moved partly over the window, a click on the window leaves the dialog in front and taking
the keys; the file typed into it is added and sounds on the sink, and 退出 ends the program with exit code 0.

Weston draws into its X window, so the screen is read from the X server; the player's window is found on it
by its background picture, the only light cyan on weston's grey. Nothing here depends on weston's own key
bindings: the player's buttons are pressed through the accessibility tree (AT-SPI), windows are moved by their
title bars as a user moves them, and every move and click is checked to have reached what it was meant for
before its effect is waited on.

Usage: test_wayland.py /path/to/muqing-player [unittest options]
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accessibility import ScreenReader  # noqa: E402
from desktop import Desktop, Window, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from player import CONTROLS, OUTER_WIDTH, TITLE, make_tone_mp3  # noqa: E402
from sound import Recorder, dominant_frequency, rms  # noqa: E402

BINARY = None
OUTPUT_WIDTH, OUTPUT_HEIGHT = 1200, 740
TONE_HZ = 440
# Qt's decoration on Wayland, drawn by the program itself, is 3 pixels wide at the window's sides; its title
# bar runs from the window's top edge about 30 pixels down, and the menu bar follows it above the picture.
SIDE_DECORATION = 3
TITLE_BAR_MIDDLE = 14
MENU_AND_TITLE_BARS = 50
# Weston without its on-screen keyboard (which would slide over the dialog whenever a text field takes the
# focus) and its animations (which change pixels being compared). Its panel stays, but no click here goes near
# it: the buttons are pressed through the accessibility tree, and the pointer only ever goes to a title bar or
# the picture of a window whose place has been checked.
WESTON_INI = """[shell]
animation=none
close-animation=none
startup-animation=none
focus-animation=none
locking=false

[input-method]
path=
"""


def picture_like(pixel):
    """Whether a pixel is of the player's background picture: a light cyan (weston's desktop is grey)."""
    r, g, b = pixel
    return g >= 225 and b >= 215 and g - r >= 12


class WaylandTest(unittest.TestCase):

    def setUp(self):
        self.desktop = Desktop(sound=True, accessibility=True, artifacts=artifacts_dir(BINARY),
                               name=self.id().rsplit(".", 1)[-1])
        self.desktop.__enter__()
        self.addCleanup(self.desktop.close)
        self.socket = f"muqing-wayland-{os.getpid()}"
        self.folder = tempfile.mkdtemp(prefix="muqing-e2e-wayland-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # Without weston's on-screen keyboard, which would slide over the dialog whenever a text field takes
        # the focus.
        config = os.path.join(self.folder, "weston.ini")
        with open(config, "w") as f:
            f.write("[input-method]\npath=\n")
        weston = self.desktop.spawn(["weston", "--backend=x11-backend.so", f"--socket={self.socket}",
                                     "--use-pixman", f"--width={OUTPUT_WIDTH}", f"--height={OUTPUT_HEIGHT}",
                                     f"--config={config}"], name="weston")
        socket = os.path.join(self.desktop.runtime_dir, self.socket)

        def ready():
            if weston.poll() is not None:
                self.fail(f"weston exited with {weston.returncode}")
            return os.path.exists(socket) and self.output()

        wid, _ = wait_until(ready, 20, "weston's output window")
        # Its X window takes the keyboard, which weston then hands to the focused client.
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
        self.reader = ScreenReader(self.desktop)

    @property
    def origin(self):
        """Where weston's output is on the screen now: the window manager may still be placing it."""
        found = self.output()
        self.assertIsNotNone(found, "weston's output window is gone")
        return found[1]

    def output(self):
        """(X window id, (x, y) on the screen) of weston's output, its X window, or None before it shows."""
        tree = self.desktop.run(["xwininfo", "-root", "-tree"])
        size = f"{OUTPUT_WIDTH}x{OUTPUT_HEIGHT}"
        for wid, x, y in re.findall(rf"^\s+(0x[0-9a-f]+) .*\s{size}[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", tree,
                                    re.MULTILINE):
            if "Weston Compositor" in self.desktop.prop(wid, "_NET_WM_NAME") and Window(self.desktop,
                                                                                         int(wid, 16)).viewable():
                return int(wid, 16), (int(x), int(y))
        return None

    def capture(self):
        x, y = self.origin
        return self.desktop.capture().crop(x, y, OUTPUT_WIDTH, OUTPUT_HEIGHT)

    def picture_area(self, screen):
        """(left, top, width, height) of the picture's pixels in weston's output, or None."""
        rows = [y for y in range(screen.height)
                if sum(1 for x in range(0, screen.width, 4) if picture_like(screen.pixel(x, y))) >= 8]
        if not rows:
            return None
        top, bottom = rows[0], rows[-1]
        middle = (top + bottom) // 2
        columns = [x for x in range(screen.width) if picture_like(screen.pixel(x, middle))]
        return columns[0], top, columns[-1] + 1 - columns[0], bottom + 1 - top

    def click(self, name, dy=None):
        left, top, width, height = CONTROLS[name]
        x, y = self.origin
        self.desktop.click_at(x + self.area[0] + left + width // 2,
                              y + self.area[1] + top + (height // 2 if dy is None else dy))

    def whole_picture_area(self):
        area = self.picture_area(self.capture())
        return area if area and area[2] == OUTER_WIDTH - 2 * SIDE_DECORATION else None

    def settled_capture(self):
        """The output once two captures in a row are the same, but for a blinking caret."""
        last = [self.capture()]

        def same():
            screen = self.capture()
            changed = sum(1 for y in range(0, OUTPUT_HEIGHT, 2) for x in range(0, OUTPUT_WIDTH, 2)
                          if screen.pixel(x, y) != last[0].pixel(x, y))
            last[0] = screen
            return screen if changed < 20 else None

        return wait_until(same, 5, "weston's output to settle", interval=0.2)

    def changed_rect(self, a, b):
        """(left, top, right, bottom) of what differs between two captures: the rows and columns where many
        pixels changed, so that the pointer, drawn by weston, counts for nothing."""
        rows = [y for y in range(0, OUTPUT_HEIGHT, 2)
                if sum(1 for x in range(0, OUTPUT_WIDTH, 2) if a.pixel(x, y) != b.pixel(x, y)) >= 30]
        columns = [x for x in range(0, OUTPUT_WIDTH, 2)
                   if sum(1 for y in range(0, OUTPUT_HEIGHT, 2) if a.pixel(x, y) != b.pixel(x, y)) >= 30]
        self.assertTrue(rows and columns, "nothing changed on the screen")
        return columns[0], rows[0], columns[-1] + 2, rows[-1] + 2

    def free_spot(self, screen, covered):
        """A point of the window's picture outside a rectangle (left, top, right, bottom)."""
        left, top, right, bottom = covered
        area = self.picture_area(screen)
        self.assertIsNotNone(area, "no part of the window shows")
        spots = [(x, y) for y in range(area[1] + 4, area[1] + area[3] - 4, 6)
                 for x in range(area[0] + 4, area[0] + area[2] - 4, 6)
                 if picture_like(screen.pixel(x, y)) and not (left - 4 <= x < right + 4 and top - 4 <= y < bottom + 4)]
        self.assertTrue(spots, "the dialog hides the whole window")
        return spots[len(spots) // 2]

    def drag_title_bar(self, x1, y1, dx, dy):
        """Drags a window by the point (x1, y1) of its title bar in the output by (dx, dy), as a user moves a
        window; the client asks weston to move it when the button goes down there."""
        x, y = self.origin
        x1, y1 = x + x1, y + y1
        sync = ["--sync"] if self.desktop.pointer() != (x1, y1) else []
        self.desktop.run(["xdotool", "mousemove", *sync, str(x1), str(y1), "sleep", "0.2", "mousedown", "1",
                          "sleep", "0.3", "mousemove", str(x1 + dx // 2), str(y1 + dy // 2), "sleep", "0.1",
                          "mousemove", str(x1 + dx), str(y1 + dy), "sleep", "0.3", "mouseup", "1"])

    def move_window(self, to_left, to_top):
        """Moves the player's window by its title bar so that its picture's top-left corner is at (to_left,
        to_top) in the output, and checks that it went there."""
        left, top, width, height = self.area
        self.drag_title_bar(left + 60, top - MENU_AND_TITLE_BARS + TITLE_BAR_MIDDLE, to_left - left, to_top - top)
        self.area = self.wait_settled_area("the window to settle where it was moved")
        self.assertLessEqual(abs(self.area[0] - to_left) + abs(self.area[1] - to_top), 4,
                             f"the window went to {self.area[:2]} instead of {(to_left, to_top)}")

    def press(self, name):
        """Presses a button of the player's window through the accessibility tree, as a screen reader does: the
        press reaches that very button, whatever the compositor's pointer and keyboard."""
        button = self.frame.find("push button", name)
        self.assertTrue(button.enabled(), f"{name} is disabled")
        actions = [button.obj.get_action_name(i) for i in range(button.obj.get_n_actions())]
        self.assertIn("Press", actions, f"{name}'s actions")
        self.assertTrue(button.obj.do_action(actions.index("Press")), f"{name} did not take its press")

    def assertCovers(self, dialog_pixels, with_dialog, screen, when):
        # The file name field's frame and caret may change with the focus; the window over the dialog would
        # hide thousands of its pixels.
        hidden = sum(1 for x, y in dialog_pixels if screen.pixel(x, y) != with_dialog.pixel(x, y))
        self.assertLess(hidden, len(dialog_pixels) * 0.02,
                        f"{hidden} of the dialog's {len(dialog_pixels)} pixels changed {when}")

    def wait_settled_area(self, what, timeout=10):
        """The picture's area once three captures in a row agree on it."""
        seen = []

        def settled():
            if not self.program.running():
                self.fail(f"the player exited with {self.program.returncode}: {self.program.log()}")
            seen.append(self.picture_area(self.capture()))
            return seen[-1] if len(seen) >= 3 and seen[-1] and len(set(seen[-3:])) == 1 else None

        return wait_until(settled, timeout, what, interval=0.2)

    def test_the_player_on_weston(self):
        tone = make_tone_mp3(self.folder, "tone-440", TONE_HZ, 20)
        recorder = Recorder(self.desktop)
        self.addCleanup(recorder.stop)
        self.program = self.desktop.start_program(BINARY, extra_env={"QT_QPA_PLATFORM": "wayland",
                                                                     "WAYLAND_DISPLAY": self.socket})
        self.addCleanup(self.program.stop)
        self.frame = self.reader.application(self.program.pid).find("frame", TITLE)
        self.area = self.wait_settled_area("the player's window on weston", timeout=20)
        self.desktop.screenshot("wayland-window")
        with self.subTest("the window opens at its fixed size"):
            # The picture fills the inside of the window below the menu bar: the whole width of the window
            # but for the decoration Qt draws at its sides.
            self.assertEqual(self.area[2], OUTER_WIDTH - 2 * SIDE_DECORATION, f"picture area {self.area}")

        # Weston puts each new window at a random place; the dialog, larger than the window, could hide it
        # whole. Moved into the output's bottom-right corner, the window keeps a part that the dialog, wherever
        # it goes, leaves free.
        left, top, width, height = self.area
        self.move_window(OUTPUT_WIDTH - width - 10, OUTPUT_HEIGHT - height - 10)

        before = self.capture()
        self.press("打开")

        def dialog_shown():
            # The dialog is the program's own: it covers part of weston's desktop or of the window.
            screen = self.capture()
            changed = sum(1 for y in range(0, screen.height, 4) for x in range(0, screen.width, 4)
                          if screen.pixel(x, y) != before.pixel(x, y))
            return screen if changed > 2000 else None

        wait_until(dialog_shown, 10, "the open dialog")
        with_dialog = self.settled_capture()
        self.desktop.screenshot("wayland-open-dialog")

        with self.subTest("a click on the window while the dialog is open leaves the dialog in front"):
            # The dialog moved by its title bar partly over the window, 100 pixels of it; the rest stays free to
            # click.
            d_left, d_top, d_right, d_bottom = self.changed_rect(before, with_dialog)
            left, top, width, height = self.area
            to_right = left + 100
            to_top = max(top + 40 - (d_bottom - d_top) // 2, 0)
            self.drag_title_bar(d_left + 150, d_top + TITLE_BAR_MIDDLE, to_right - d_right, to_top - d_top)
            moved = self.settled_capture()
            self.desktop.screenshot("wayland-dialog-over-window")
            d_left, d_top, d_right, d_bottom = self.changed_rect(before, moved)
            self.assertLessEqual(abs(d_right - to_right) + abs(d_top - to_top), 8,
                                 f"the dialog went to {(d_right, d_top)} instead of {(to_right, to_top)}")
            edge = range(d_right, d_right + 6)
            self.assertTrue(any(picture_like(moved.pixel(x, y)) for x in edge for y in range(d_top, d_bottom)),
                            "the window's picture should run on from under the dialog's edge")
            dialog_pixels = [(x, y) for y in range(0, OUTPUT_HEIGHT, 2) for x in range(0, OUTPUT_WIDTH, 2)
                             if moved.pixel(x, y) != before.pixel(x, y)]

            fx, fy = self.free_spot(moved, (d_left, d_top, d_right, d_bottom))
            self.desktop.click_at(self.origin[0] + fx, self.origin[1] + fy)
            self.assertEqual(self.desktop.pointer(), (self.origin[0] + fx, self.origin[1] + fy),
                             "the pointer is not on the window")
            clicked = self.settled_capture()
            self.desktop.screenshot("wayland-window-clicked")
            self.assertCovers(dialog_pixels, moved, clicked, "after the click on the window")

        with self.subTest("the file typed into the dialog is added and sounds"):
            self.desktop.key("ctrl+a")
            self.desktop.type_text(tone)
            self.desktop.key("Return")
            self.area = wait_until(lambda: self.whole_picture_area(), 10, "the dialog to close")
            items = wait_until(lambda: [c for c in self.frame.find("list").children() if c.role == "list item"],
                               10, "the added item in the list")
            self.click("列表框1", dy=8)
            wait_until(lambda: "selected" in items[0].states(), 5, "the click to select the added item")
            window = recorder.wait_for_window(0.5, lambda s: rms(s) > 1000, 10, "the tone on the sink")
            self.assertIsNotNone(window, "nothing sounded after a click on the added item")
            samples = recorder.record(0.5)
            self.assertEqual(dominant_frequency(samples, (220, 330, TONE_HZ, 550, 660, 880)), TONE_HZ)

        self.press("退出")
        self.assertEqual(self.program.wait(10), 0, f"exit code after 退出\n{self.program.log()}")


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
