"""The player's window at the scales a desktop offers (QT_SCALE_FACTOR 1.25 to 2) under a real X server: the
client area and the list box are those of a scale of 1, scaled; the credit 标签1 shows what it shows at a scale
of 1, scaled, and nothing of its hidden second line.

Usage: test_scales.py /path/to/muqing-player [unittest options]
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, artifacts_dir, end_on_termination, program_from_argv  # noqa: E402
from desktop import wait_until  # noqa: E402
from player import CONTROLS, OUTER_HEIGHT, OUTER_WIDTH, TITLE  # noqa: E402

BINARY = None
SCALES = (1.25, 1.5, 1.75, 2)
SLACK = 6  # rows below the credit, where the background shows at a scale of 1
INK = 190  # the darkest the background gets under the credit is far lighter; the credit's text is black


def ink_rows(image):
    """The rows of a picture that hold a dark pixel."""
    return [y for y in range(image.height)
            if any(sum(image.pixel(x, y)) < 3 * INK for x in range(image.width))]


def ink_extent(image, first_row, end_row):
    """(left, width, height) of the dark pixels between two rows."""
    dark = [(x, y) for y in range(first_row, min(end_row, image.height)) for x in range(image.width)
            if sum(image.pixel(x, y)) < 3 * INK]
    left = min(x for x, _ in dark)
    return (left, max(x for x, _ in dark) + 1 - left, max(y for _, y in dark) + 1 - min(y for _, y in dark))


class CreditAtScalesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(artifacts=artifacts_dir(BINARY), name="scales")
        cls.desktop.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    shown = {}
    frames = {}

    def window_at(self, scale):
        """(x, y, width, height) of the client area at the given scale, in device pixels, and the screen."""
        if scale not in self.shown:
            program = self.desktop.start_program(BINARY, name=f"player-{scale}",
                                                 extra_env={"QT_SCALE_FACTOR": str(scale)})
            try:
                window = self.desktop.find_window(program, TITLE)
                seen = []

                def settled():
                    seen.append(window.client_geometry())
                    return seen[-1] if len(seen) >= 4 and len(set(seen[-4:])) == 1 else None

                geometry = wait_until(settled, 10, "the window to settle", interval=0.1)
                self.frames[scale] = window.frame_geometry()
                self.shown[scale] = (geometry, self.desktop.capture())
                self.desktop.screenshot(f"window-at-scale-{scale}")
            finally:
                program.stop()
        return self.shown[scale]

    def list_box_at(self, scale):
        """(left, bottom, width) of the list box's white inside, relative to the client area: its bottom is
        the lowest row that runs white across its columns, its left and width those of the white run across
        a row above that bottom."""
        (x, y, width, height), screen = self.window_at(scale)
        list_left, _, list_width, list_height = CONTROLS["列表框1"]
        columns = range(x + round(list_left * scale) + 4, x + round((list_left + list_width) * scale) - 4)

        def white(col, row):
            return min(screen.pixel(col, row)) >= 245

        bottom = next((row for row in range(min(y + height, screen.height) - 1, y, -1)
                       if sum(1 for col in columns if white(col, row)) > len(columns) * 0.8), None)
        self.assertIsNotNone(bottom, f"no list box found at scale {scale}")
        row = bottom - round(list_height * scale / 4)  # below any item's text
        centre = (columns.start + columns.stop) // 2
        left, right = centre, centre
        while left > x and white(left - 1, row):
            left -= 1
        while right < x + width - 1 and white(right + 1, row):
            right += 1
        return left - x, bottom - y, right + 1 - left

    def test_the_window_and_its_list_box_scale_as_a_whole(self):
        self.window_at(1)
        plain_left, plain_bottom, plain_list_width = self.list_box_at(1)
        for scale in SCALES:
            with self.subTest(scale=scale):
                self.window_at(scale)
                # The window of scale 1 scaled as a whole, the window manager's frame (which no scale touches)
                # included, give or take the rounding of the frame's margins to whole pixels of the scale.
                _, _, width, height = self.frames[scale]
                self.assertLessEqual(abs(width - OUTER_WIDTH * scale), 1 + scale,
                                     f"the frame is {width} wide at scale {scale}")
                self.assertLessEqual(abs(height - OUTER_HEIGHT * scale), 1 + scale,
                                     f"the frame is {height} high at scale {scale}")
                left, bottom, list_width = self.list_box_at(scale)
                for name, value, plain in (("left", left, plain_left), ("bottom", bottom, plain_bottom),
                                           ("width", list_width, plain_list_width)):
                    self.assertLessEqual(abs(value - plain * scale), 1 + scale,
                                         f"the list box's {name} at scale {scale} is {value}, at scale 1 {plain}")

    def credit_at(self, scale):
        """The credit's rectangle as the screen shows it at the given scale, in device pixels."""
        (x, y, width, height), screen = self.window_at(scale)
        left, top, label_width, label_height = CONTROLS["标签1"]
        list_left, list_top, list_width, list_height = CONTROLS["列表框1"]
        # The menu bar's height does not follow the scale exactly: the credit is found from the list box above
        # it, the lowest row that runs white across the columns they share.
        columns = range(x + round(left * scale), x + round((list_left + list_width) * scale) - 4)
        bottom = min(y + height, screen.height) - 1
        white = next((row for row in range(bottom, y, -1)
                      if sum(1 for col in columns if min(screen.pixel(col, row)) >= 245) > len(columns) * 0.8),
                     None)
        self.assertIsNotNone(white, f"no list box found at scale {scale}")
        gap = top - (list_top + list_height)
        label_top = white + round(gap * scale)
        # A few rows more than the label's, against the rounding of the place found; nothing else is there.
        rows = round((label_height + SLACK) * scale)
        self.assertLessEqual(label_top + rows, min(y + height, screen.height),
                             f"the credit lies below the window's or the screen's edge at scale {scale}")
        return screen.crop(x + round(left * scale), label_top, round(label_width * scale), rows)

    def test_the_credit_shows_its_first_line_alone_at_every_scale(self):
        plain = self.credit_at(1)
        plain_rows = ink_rows(plain)
        self.assertTrue(plain_rows, "no credit drawn at scale 1")
        line_height = plain_rows[-1] + 1 - plain_rows[0]
        for scale in SCALES:
            with self.subTest(scale=scale):
                shown = self.credit_at(scale)
                rows = ink_rows(shown)
                self.assertTrue(rows, f"no credit drawn at scale {scale}")
                # The first line's glyphs, scaled, with a pixel of rounding; ink further down is part of a line
                # that does not show at a scale of 1.
                last = rows[0] + line_height * scale + 1
                stray = [row for row in rows if row > last]
                self.assertEqual(stray, [], f"dark rows {rows} in the credit at scale {scale}; its first line "
                                            f"({plain_rows} at scale 1) ends by row {last:g}")
                # The same text at the same place, scaled: the first line's extent, give or take the pixels that
                # hinting at another size moves a glyph's edge by.
                extent = ink_extent(shown, rows[0], int(last) + 1)
                expected = tuple(v * scale for v in ink_extent(plain, plain_rows[0], plain_rows[-1] + 1))
                for name, value, wanted in zip(("left", "width", "height"), extent, expected):
                    self.assertLessEqual(abs(value - wanted), 1 + scale,
                                         f"the first line's {name} at scale {scale} is {value}, at scale 1 {wanted:g} "
                                         f"scaled")


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
