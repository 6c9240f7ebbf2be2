"""The player on Wayland: Qt's Wayland platform on Debian's weston, run with its x11 back end as a window of the
test desktop's X server, so that xdotool's clicks and keys reach the compositor and through it the player
(weston's headless back end has no seat). The window opens at its fixed size, 打开 shows the dialog in front of
it; with the window moved partly under the dialog, a click on the window leaves the dialog in front and taking
the keys; the file typed into it is added and sounds on the sink, and 退出 ends the program with exit code 0.

Weston draws into its X window, so the screen is read from the X server; the player's window is found on it
by its background picture, the only light cyan on weston's grey.

Usage: test_wayland.py /path/to/muqing-player [unittest options]
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, Window, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from player import CONTROLS, EXIT, OPEN, OUTER_WIDTH, make_tone_mp3  # noqa: E402
from sound import Recorder, dominant_frequency, rms  # noqa: E402

BINARY = None
OUTPUT_WIDTH, OUTPUT_HEIGHT = 1200, 740
TONE_HZ = 440
# Qt's decoration on Wayland, drawn by the program itself, is 3 pixels wide at the window's sides.
SIDE_DECORATION = 3


def picture_like(pixel):
    """Whether a pixel is of the player's background picture: a light cyan (weston's desktop is grey)."""
    r, g, b = pixel
    return g >= 225 and b >= 215 and g - r >= 12


class WaylandTest(unittest.TestCase):

    def setUp(self):
        self.desktop = Desktop(sound=True, artifacts=artifacts_dir(BINARY), name=self.id().rsplit(".", 1)[-1])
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

        self.origin = wait_until(ready, 20, "weston's output window")

    def output(self):
        """The screen position of weston's output, its X window, or None before it shows."""
        tree = self.desktop.run(["xwininfo", "-root", "-tree"])
        size = f"{OUTPUT_WIDTH}x{OUTPUT_HEIGHT}"
        for wid, x, y in re.findall(rf"^\s+(0x[0-9a-f]+) .*\s{size}[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", tree,
                                    re.MULTILINE):
            if "Weston Compositor" in self.desktop.prop(wid, "_NET_WM_NAME") and Window(self.desktop,
                                                                                         int(wid, 16)).viewable():
                return int(x), int(y)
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

    def super_drag(self, x1, y1, x2, y2):
        """Moves the window under (x1, y1) in the output by weston's Super+drag."""
        x, y = self.origin
        self.desktop.run(["xdotool", "mousemove", "--sync", str(x + x1), str(y + y1), "keydown", "super",
                          "mousedown", "1", "mousemove", str(x + (x1 + x2) // 2), str(y + (y1 + y2) // 2),
                          "sleep", "0.1", "mousemove", str(x + x2), str(y + y2), "sleep", "0.1", "mouseup", "1",
                          "keyup", "super"])

    def assertCovers(self, dialog_pixels, with_dialog, screen, when):
        # The file name field's frame and caret may change with the focus; the window over the dialog would
        # hide thousands of its pixels.
        hidden = sum(1 for x, y in dialog_pixels if screen.pixel(x, y) != with_dialog.pixel(x, y))
        self.assertLess(hidden, len(dialog_pixels) * 0.02,
                        f"{hidden} of the dialog's {len(dialog_pixels)} pixels changed {when}")

    def test_the_player_on_weston(self):
        tone = make_tone_mp3(self.folder, "tone-440", TONE_HZ, 20)
        recorder = Recorder(self.desktop)
        self.addCleanup(recorder.stop)
        program = self.desktop.start_program(BINARY, extra_env={"QT_QPA_PLATFORM": "wayland",
                                                                "WAYLAND_DISPLAY": self.socket})
        self.addCleanup(program.stop)
        seen = []

        def settled():
            if not program.running():
                self.fail(f"the player exited with {program.returncode}: {program.log()}")
            seen.append(self.picture_area(self.capture()))
            return seen[-1] if len(seen) >= 3 and seen[-1] and len(set(seen[-3:])) == 1 else None

        self.area = wait_until(settled, 20, "the player's window on weston", interval=0.2)
        self.desktop.screenshot("wayland-window")
        with self.subTest("the window opens at its fixed size"):
            # The picture fills the inside of the window below the menu bar: the whole width of the window
            # but for the decoration Qt draws at its sides.
            self.assertEqual(self.area[2], OUTER_WIDTH - 2 * SIDE_DECORATION, f"picture area {self.area}")

        # Weston puts each new window at a random place; the dialog, larger than the window, could hide it
        # whole. Moved into the output's bottom-right corner (weston's Super+drag), the window keeps a part
        # that the dialog, wherever it goes, leaves free.
        left, top, width, height = self.area
        self.super_drag(left + 8, top + 8, OUTPUT_WIDTH - width + 4, OUTPUT_HEIGHT - height + 4)
        seen.clear()
        self.area = wait_until(settled, 10, "the window to settle where it was moved", interval=0.2)

        before = self.capture()
        self.click(OPEN)

        def dialog_shown():
            # The dialog is the program's own: it covers part of weston's desktop or of the window.
            screen = self.capture()
            changed = sum(1 for y in range(0, screen.height, 4) for x in range(0, screen.width, 4)
                          if screen.pixel(x, y) != before.pixel(x, y))
            return screen if changed > 2000 else None

        wait_until(dialog_shown, 10, "the open dialog")
        with_dialog = self.settled_capture()
        self.desktop.screenshot("wayland-open-dialog")
        dialog_pixels = [(x, y) for y in range(0, OUTPUT_HEIGHT, 2) for x in range(0, OUTPUT_WIDTH, 2)
                         if with_dialog.pixel(x, y) != before.pixel(x, y)]

        with self.subTest("a click on the window while the dialog is open leaves the dialog in front"):
            d_left, d_top, d_right, d_bottom = self.changed_rect(before, with_dialog)
            # Weston's Super+drag moves the window (blocked, but the compositor's to move) partly under the
            # dialog, 100 pixels of it; the rest stays free to click.
            left, top, width, height = self.area
            fx, fy = self.free_spot(with_dialog, (d_left, d_top, d_right, d_bottom))
            to_left = d_right - 100 if d_right - 100 + width <= OUTPUT_WIDTH else d_left + 100 - width
            to_top = min(max(d_top + 40, 40), OUTPUT_HEIGHT - height)
            self.super_drag(fx, fy, fx + to_left - left, fy + to_top - top)
            moved = self.settled_capture()
            self.desktop.screenshot("wayland-window-under-dialog")
            edge = range(d_right, d_right + 6) if to_left > d_left else range(d_left - 6, d_left)
            self.assertTrue(any(picture_like(moved.pixel(x, y)) for x in edge for y in range(d_top, d_bottom)),
                            "the window's picture should run on from under the dialog's edge")
            self.assertCovers(dialog_pixels, with_dialog, moved, "after the window was moved under the dialog")

            fx, fy = self.free_spot(moved, (d_left, d_top, d_right, d_bottom))
            self.desktop.click_at(self.origin[0] + fx, self.origin[1] + fy)
            clicked = self.settled_capture()
            self.desktop.screenshot("wayland-window-clicked")
            self.assertCovers(dialog_pixels, with_dialog, clicked, "after the click on the window")

        with self.subTest("the file typed into the dialog is added and sounds"):
            self.desktop.key("ctrl+a")
            self.desktop.type_text(tone)
            self.desktop.key("Return")
            self.area = wait_until(lambda: self.whole_picture_area(), 10, "the dialog to close")
            self.click("列表框1", dy=8)
            window = recorder.wait_for_window(0.5, lambda s: rms(s) > 1000, 10, "the tone on the sink")
            self.assertIsNotNone(window, "nothing sounded after a click on the added item")
            samples = recorder.record(0.5)
            self.assertEqual(dominant_frequency(samples, (220, 330, TONE_HZ, 550, 660, 880)), TONE_HZ)

        self.click(EXIT)
        self.assertEqual(program.wait(10), 0, f"exit code after 退出\n{program.log()}")


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
