"""The player on Wayland: Qt's Wayland platform on Debian's weston, run with its x11 back end as a window of the
test desktop's X server, so that xdotool's clicks and keys reach the compositor and through it the player
(weston's headless back end has no seat). The window opens at its fixed size, 打开 shows the dialog in front of
it; with the dialog moved partly over the window, a click on the window leaves the dialog in front and taking
the keys; the file typed into it is added and sounds on the sink, and 退出 ends the program with exit code 0.

Weston draws into its X window, so the screen is read from the X server; the player's window is found on it
by its background picture, the only light cyan on weston's grey. Nothing here depends on weston's own key
bindings: the player's buttons are pressed through the accessibility tree (AT-SPI), windows are moved by their
title bars as a user moves them, and every move and click is checked to have reached what it was meant for
before its effect is waited on: the pointer enters weston's window from outside before each press, and the
player's own log of its Wayland connection (WAYLAND_DEBUG) must show it told of the pointer on its surface at
that very point (weston's x11 back end takes the pointer's place from the X server only when it enters).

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
from desktop import (SCREEN_HEIGHT, SCREEN_WIDTH, Desktop, DesktopError, Window, artifacts_dir,  # noqa: E402
                     end_on_termination, program_from_argv, wait_until)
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
WAYLAND_DEBUG_LINE = re.compile(r"^\[\s*\d+\.\d+\]")
# The client told that the pointer is on its surface, at (x, y) of it: a line that WAYLAND_DEBUG=client writes.
POINTER_ENTER = re.compile(r"wl_pointer@\d+\.enter\(\d+, wl_surface@\d+, (-?[\d.]+), (-?[\d.]+)\)")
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
        config = os.path.join(self.folder, "weston.ini")
        with open(config, "w") as f:
            f.write(WESTON_INI)
        weston = self.desktop.spawn(["weston", "--backend=x11-backend.so", f"--socket={self.socket}",
                                     "--use-pixman", f"--width={OUTPUT_WIDTH}", f"--height={OUTPUT_HEIGHT}",
                                     f"--config={config}"], name="weston")
        socket = os.path.join(self.desktop.runtime_dir, self.socket)

        def ready():
            if weston.poll() is not None:
                self.fail(f"weston exited with {weston.returncode}")
            return os.path.exists(socket) and self.output()

        wid, _ = wait_until(ready, 20, "weston's output window")
        with open(os.path.join(self.desktop.logs, "weston.log"), errors="replace") as f:
            self.assertIn(f"Using config file '{config}'", f.read(), "weston read the test's configuration")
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

    def move_pointer(self, x, y):
        # xdotool's --sync waits for the pointer to move, forever if it is already there.
        sync = ["--sync"] if self.desktop.pointer() != (x, y) else []
        self.desktop.run(["xdotool", "mousemove", *sync, str(x), str(y)])

    def wayland_log(self, since=0):
        """What the player's Wayland client logged (WAYLAND_DEBUG) after the byte offset since; a dialog's
        process that the player starts inherits the setting and the log."""
        with open(self.program.log_path, "rb") as f:
            f.seek(since)
            return f.read().decode(errors="replace")

    def player_output(self):
        """The player's own output: its log without the Wayland connection's lines."""
        return "\n".join(line for line in self.wayland_log().splitlines() if not WAYLAND_DEBUG_LINE.match(line))

    def log_mark(self):
        return os.path.getsize(self.program.log_path)

    def enter_output_at(self, x, y, surface, what):
        """Puts the pointer on the point (x, y) of the output coming from outside weston's window, and checks
        that the client was told (wl_pointer.enter) that it is on the surface whose top-left corner is at
        `surface` in the output, at that very point. Weston's x11 back end takes the pointer's place from the
        X server only when the pointer enters its window; from there on it moves its own pointer by the
        difference between successive motion events, so a pointer that has not entered since weston started
        is offset from the X server's, and a press lands elsewhere. Returns the log's mark before the entry."""
        ox, oy = self.origin
        outside = next((px, py) for px, py in ((ox + OUTPUT_WIDTH // 2, oy - 5), (ox + OUTPUT_WIDTH // 2,
                                                                                 oy + OUTPUT_HEIGHT + 2),
                                               (ox - 3, oy + OUTPUT_HEIGHT // 2), (ox + OUTPUT_WIDTH + 2, oy + 300))
                       if 0 <= px < SCREEN_WIDTH and 0 <= py < SCREEN_HEIGHT)
        self.move_pointer(*outside)
        mark = self.log_mark()
        self.move_pointer(ox + x, oy + y)
        self.assertEqual(self.desktop.pointer(), (ox + x, oy + y), f"the pointer is not on {what}")

        def entered():
            found = POINTER_ENTER.findall(self.wayland_log(mark))
            return found[-1] if found else None

        try:
            told = tuple(float(v) for v in wait_until(entered, 5, f"the client's wl_pointer.enter on {what}"))
        except DesktopError:
            self.fail(f"no client was told that the pointer entered {what}: "
                      f"{self.pointer_events(mark) or 'no pointer event at all'}")
        expected = (x - surface[0], y - surface[1])
        self.assertLessEqual(max(abs(told[0] - expected[0]), abs(told[1] - expected[1])), 4,
                             f"the pointer entered {what} at {told} of its surface instead of {expected}")
        return mark

    def pointer_events(self, since):
        """The pointer's events and the moves asked for in the log after the mark, for a failure's message."""
        return [line.strip() for line in self.wayland_log(since).splitlines()
                if "wl_pointer@" in line and ".motion(" not in line or "xdg_toplevel@" in line and ".move(" in line]

    def drag_title_bar(self, x1, y1, dx, dy, surface, what):
        """Drags a window whose surface has its top-left corner at `surface` in the output by the point
        (x1, y1) of its title bar by (dx, dy), as a user moves a window; the client asks weston to move it
        (xdg_toplevel.move) when the button goes down there. Returns the log's mark before the drag."""
        mark = self.enter_output_at(x1, y1, surface, f"the title bar of {what}")
        x, y = self.origin
        x1, y1 = x + x1, y + y1
        self.desktop.run(["xdotool", "sleep", "0.2", "mousedown", "1",
                          "sleep", "0.3", "mousemove", str(x1 + dx // 2), str(y1 + dy // 2), "sleep", "0.1",
                          "mousemove", str(x1 + dx), str(y1 + dy), "sleep", "0.3", "mouseup", "1"])
        return mark

    def surface_corner(self):
        """The top-left corner of the player's surface in the output: its decoration's, left of the picture
        and above the title and menu bars."""
        return self.area[0] - SIDE_DECORATION, self.area[1] - MENU_AND_TITLE_BARS

    def move_window(self, to_left, to_top):
        """Moves the player's window by its title bar so that its picture's top-left corner is at (to_left,
        to_top) in the output, and checks that it went there."""
        left, top, width, height = self.area
        mark = self.drag_title_bar(left + 60, top - MENU_AND_TITLE_BARS + TITLE_BAR_MIDDLE, to_left - left,
                                   to_top - top, self.surface_corner(), "the player's window")
        self.area = self.wait_settled_area("the window to settle where it was moved")
        self.assertLessEqual(abs(self.area[0] - to_left) + abs(self.area[1] - to_top), 4,
                             f"the window went to {self.area[:2]} instead of {(to_left, to_top)}; the pointer's "
                             f"events: {self.pointer_events(mark)}")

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
                self.fail(f"the player exited with {self.program.returncode}: {self.player_output()}")
            seen.append(self.picture_area(self.capture()))
            return seen[-1] if len(seen) >= 3 and seen[-1] and len(set(seen[-3:])) == 1 else None

        return wait_until(settled, timeout, what, interval=0.2)

    def test_the_player_on_weston(self):
        tone = make_tone_mp3(self.folder, "tone-440", TONE_HZ, 20)
        recorder = Recorder(self.desktop)
        self.addCleanup(recorder.stop)
        # WAYLAND_DEBUG: the client's side of the connection in the player's log, where the test sees what
        # reached the player.
        self.program = self.desktop.start_program(BINARY, extra_env={"QT_QPA_PLATFORM": "wayland",
                                                                     "WAYLAND_DISPLAY": self.socket,
                                                                     "WAYLAND_DEBUG": "client"})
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
            mark = self.drag_title_bar(d_left + 150, d_top + TITLE_BAR_MIDDLE, to_right - d_right,
                                       to_top - d_top, (d_left, d_top), "the dialog")
            moved = self.settled_capture()
            self.desktop.screenshot("wayland-dialog-over-window")
            d_left, d_top, d_right, d_bottom = self.changed_rect(before, moved)
            self.assertLessEqual(abs(d_right - to_right) + abs(d_top - to_top), 8,
                                 f"the dialog went to {(d_right, d_top)} instead of {(to_right, to_top)}; the "
                                 f"pointer's events: {self.pointer_events(mark)}")
            edge = range(d_right, d_right + 6)
            self.assertTrue(any(picture_like(moved.pixel(x, y)) for x in edge for y in range(d_top, d_bottom)),
                            "the window's picture should run on from under the dialog's edge")
            dialog_pixels = [(x, y) for y in range(0, OUTPUT_HEIGHT, 2) for x in range(0, OUTPUT_WIDTH, 2)
                             if moved.pixel(x, y) != before.pixel(x, y)]

            fx, fy = self.free_spot(moved, (d_left, d_top, d_right, d_bottom))
            mark = self.enter_output_at(fx, fy, self.surface_corner(), "the window's picture")
            self.desktop.run(["xdotool", "click", "1"])
            wait_until(lambda: ".button(" in self.wayland_log(mark), 5, "the client to be told of the click")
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
        self.assertEqual(self.program.wait(10), 0, f"exit code after 退出\n{self.player_output()}")


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
