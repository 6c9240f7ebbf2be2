"""The player on Wayland: Qt's Wayland platform on Debian's weston, run with its x11 back end as a window of the
test desktop's X server, so that xdotool's clicks and keys reach the compositor and through it the player
(weston's headless back end has no seat). The window opens at its fixed size, 打开 shows the dialog in front of
it, a click on the window while the dialog is open leaves the dialog in front and taking the keys, the file
typed into it is added and sounds on the sink, and 退出 ends the program with exit code 0.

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
        weston = self.desktop.spawn(["weston", "--backend=x11-backend.so", f"--socket={self.socket}",
                                     "--use-pixman", f"--width={OUTPUT_WIDTH}", f"--height={OUTPUT_HEIGHT}"],
                                    name="weston")
        socket = os.path.join(self.desktop.runtime_dir, self.socket)

        def ready():
            if weston.poll() is not None:
                self.fail(f"weston exited with {weston.returncode}")
            return os.path.exists(socket) and self.output()

        self.origin = wait_until(ready, 20, "weston's output window")
        self.folder = tempfile.mkdtemp(prefix="muqing-e2e-wayland-")
        self.addCleanup(shutil.rmtree, self.folder, True)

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
        x, y = self.origin
        self.desktop.run(["xdotool", "mousemove", "--sync", str(x + left + 8), str(y + top + 8), "keydown", "super",
                          "mousedown", "1", "mousemove", str(x + left + 100), str(y + top + 100), "sleep", "0.1",
                          "mousemove", str(x + OUTPUT_WIDTH - width + 4), str(y + OUTPUT_HEIGHT - height + 4),
                          "sleep", "0.1", "mouseup", "1", "keyup", "super"])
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

        with_dialog = wait_until(dialog_shown, 10, "the open dialog")
        wait_until(lambda: self.capture().data == with_dialog.data or None, 5, "the dialog to be drawn whole",
                   interval=0.3)
        with_dialog = self.capture()
        self.desktop.screenshot("wayland-open-dialog")
        dialog_pixels = [(x, y) for y in range(0, OUTPUT_HEIGHT, 2) for x in range(0, OUTPUT_WIDTH, 2)
                         if with_dialog.pixel(x, y) != before.pixel(x, y)]

        with self.subTest("a click on the window while the dialog is open leaves the dialog in front"):
            # A spot of the window that the dialog leaves free, else the window's picture under the dialog.
            left, top, width, height = self.area
            free = [(x, y) for y in range(top + 4, top + height - 4, 6) for x in range(left + 4, left + 12)
                    if picture_like(with_dialog.pixel(x, y))]
            self.assertTrue(free, "the dialog hides the whole window")
            x, y = free[len(free) // 2]
            self.desktop.click_at(self.origin[0] + x, self.origin[1] + y)
            after = wait_until(lambda: self.capture(), 2, "a screenshot")
            self.desktop.screenshot("wayland-window-clicked")
            hidden = sum(1 for x, y in dialog_pixels if after.pixel(x, y) != with_dialog.pixel(x, y))
            # The file name field's frame and caret may change with the focus; the window raised over the
            # dialog would hide thousands of its pixels.
            self.assertLess(hidden, len(dialog_pixels) * 0.02, f"{hidden} of the dialog's {len(dialog_pixels)} "
                                                                "pixels changed after the click on the window")

        with self.subTest("the file typed into the dialog is added and sounds"):
            self.desktop.key("ctrl+a")
            self.desktop.type_text(tone)
            self.desktop.key("Return")
            wait_until(lambda: self.picture_area(self.capture()) == self.area, 10, "the dialog to close")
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
