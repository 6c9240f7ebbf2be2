"""What the end-to-end tests and the benchmarks know about the player: its title, its layout and how to drive
it on a test desktop."""

import os
import subprocess

from desktop import DesktopError, wait_until
from images import Image, mean_difference

TITLE = "木青播放器V1.1"
OUTER_WIDTH = 316
OUTER_HEIGHT = 403

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BACKGROUND = os.path.join(SOURCE_DIR, "ui", "assets", "background.jpg")

# Rectangles (left, top, width, height) in the area below the menu bar, as the window is laid out.
CONTROLS = {
    "按钮3": (40, 16, 53, 32),    # 打开
    "按钮1": (136, 16, 53, 32),   # 退出
    "按钮5": (232, 32, 48, 40),   # 托盘图标
    "按钮2": (40, 56, 53, 32),    # 播放
    "按钮4": (136, 56, 53, 32),   # 停止
    "滑块条1": (16, 96, 216, 32),
    "列表框1": (24, 144, 208, 168),
    "按钮6": (240, 176, 56, 32),  # 删除
    "按钮7": (240, 246, 56, 40),  # 清除列表
    "标签1": (176, 322, 120, 17),
}
OPEN, EXIT, TRAY, PLAY, STOP = "按钮3", "按钮1", "按钮5", "按钮2", "按钮4"


def background(width, height):
    r = subprocess.run(["convert", BACKGROUND, "-crop", f"{width}x{height}+0+0", "+repage", "-depth", "8",
                       "ppm:-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if r.returncode != 0:
        raise DesktopError(f"cannot read {BACKGROUND}: {r.stderr.decode(errors='replace')}")
    return Image.from_ppm(r.stdout)


class PlayerWindow:
    """The player's main window on a test desktop, addressed in the coordinates of its layout."""

    STRIP = 12  # columns at the area's left edge that no control covers

    def __init__(self, desktop, program, timeout=20):
        self.desktop, self.program = desktop, program
        self.window = desktop.find_window(program, TITLE, timeout=timeout)
        self.frame = self.settled_frame()
        self.menu_height = self.find_menu_height()

    @property
    def id(self):
        return self.window.id

    def settled_frame(self, timeout=10):
        """The frame geometry once it has stopped changing (the player centres itself after framing)."""
        seen = []

        def settled():
            seen.append(self.window.frame_geometry())
            return seen[-1] if len(seen) >= 4 and len(set(seen[-4:])) == 1 else None

        return wait_until(settled, timeout, "the window's frame to settle", interval=0.1)

    def find_menu_height(self):
        """Height of the menu bar: where the background picture starts inside the client window.

        The picture is drawn unscaled from the area's top-left corner, so the strip at the area's left edge
        matches the picture's own left strip exactly at one offset.
        """
        x, y, width, height = self.window.client_geometry()
        screen = self.desktop.capture()
        strip = background(self.STRIP, height)
        best = None
        for offset in range(0, min(80, height // 2)):
            rows = height - offset
            shown = screen.crop(x, y + offset, self.STRIP, rows)
            expected = strip.crop(0, 0, self.STRIP, rows)
            score = mean_difference(shown, expected)
            if best is None or score < best[0]:
                best = (score, offset)
        if best[0] > 2.0:
            raise DesktopError(f"the background picture is not drawn at the area's left edge "
                               f"(best offset {best[1]}, mean difference {best[0]:.2f})")
        return best[1]

    def area_origin(self):
        """Screen position of the top-left corner of the area below the menu bar."""
        x, y, _, _ = self.window.client_geometry()
        return x, y + self.menu_height

    def control_rect(self, name):
        """(x, y, width, height) of a control on the screen."""
        ax, ay = self.area_origin()
        left, top, width, height = CONTROLS[name]
        return ax + left, ay + top, width, height

    def slider_handle_x(self, screen):
        """Horizontal centre of 滑块条1's handle, in the slider's own coordinates.

        Whatever differs from the background picture in the slider's rectangle is the groove or the handle;
        the rows that only the handle reaches (above and below the groove) give its position.
        """
        x, y, width, height = self.control_rect("滑块条1")
        left, top, _, _ = CONTROLS["滑块条1"]
        picture = background(left + width, top + height)
        columns = []
        for row in range(height):
            changed = [col for col in range(width)
                       if sum(abs(a - b) for a, b in zip(screen.pixel(x + col, y + row),
                                                         picture.pixel(left + col, top + row))) > 30]
            if 0 < len(changed) < width // 2:
                columns += changed
        if not columns:
            raise DesktopError("no slider handle found")
        return sum(columns) / len(columns)

    def click_control(self, name, dx=None, dy=None, button=1):
        """Clicks a control, at its centre or at (dx, dy) inside it."""
        x, y, width, height = self.control_rect(name)
        self.desktop.click_at(x + (width // 2 if dx is None else dx), y + (height // 2 if dy is None else dy),
                              button=button)

    def visible_windows(self):
        """Ids of the program's mapped windows: its window, dialogs (also those of the processes it started),
        open menus and popups."""
        windows = set()
        for pid in self.program.process_ids():
            out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
            windows |= {int(v) for v in out.split()}
        return windows

    def open_menu(self, title_index):
        """Opens a menu with a click on its title; returns the program's windows that the menu showed.

        The menu titles sit side by side at the menu bar's left ("文件", then "帮助").
        """
        x, y, _, _ = self.window.client_geometry()
        before = self.visible_windows()
        self.desktop.click_at(x + 20 + 38 * title_index, y + self.menu_height // 2)
        return wait_until(lambda: self.visible_windows() - before, 5, "the menu to open")

    def click_menu(self, title_index, item_index):
        """Picks an item of a menu by keyboard after opening the menu with a click on its title. No item has a
        shortcut, so the arrow keys walk the opened menu."""
        self.open_menu(title_index)
        self.desktop.key(*(["Down"] * (item_index + 1)), "Return")

    def managed_windows(self):
        """The program's mapped windows that the window manager manages (its window and its dialogs)."""
        return self.visible_windows() & set(self.desktop.client_list())

    def add_through_dialog(self, path, open_dialog=None, field_ready=None):
        """Adds a file as its user does: "打开" opens the dialog (a click, or open_dialog()), the path is typed
        over whatever the dialog's file name field holds, and Enter accepts it. Returns once the dialog has
        closed.

        The field has the keyboard focus when the dialog opens; field_ready(), when given, tells when it has
        (read from the accessibility tree), else the dialog's window being active stands for it.
        """
        before = self.managed_windows()
        if open_dialog is None:
            self.click_control(OPEN)
        else:
            open_dialog()
        dialog = next(iter(wait_until(lambda: self.managed_windows() - before, 10, "the open dialog")))
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(dialog)], check=False)
        if field_ready is not None:
            wait_until(field_ready, 10, "the open dialog's file name field to take the keys")
        # The field holds the name chosen last in this run: select it all, so that the path typed replaces it.
        self.desktop.key("ctrl+a")
        self.desktop.type_text(path)
        self.desktop.key("Return")
        wait_until(lambda: dialog not in self.managed_windows(), 10, "the open dialog to close")

    def close_box(self):
        """Screen centre of the window manager's close button: the rightmost button of the title bar."""
        return self.window.close_box()


class AccessiblePlayer:
    """One running player as a screen reader sees it: its window, list and slider in the accessibility tree."""

    def __init__(self, program, window, app):
        self.program, self.window, self.app = program, window, app
        self.frame = app.find("frame", TITLE)
        self.slider = self.frame.find("slider")
        self.list = self.frame.find("list")

    def items(self):
        return [c for c in self.list.children() if c.role == "list item"]

    def other_windows(self):
        """The program's top-level objects that are shown besides the main window: dialogs and boxes, also
        those of the processes it started."""
        started = set(self.program.process_ids()) - {self.program.pid}
        apps = [self.app] + (self.app.reader.applications_of(started) if started else [])
        return [a for app in apps for a in app.children() if a != self.frame and "showing" in a.states()]

    def file_name_field_focused(self):
        """Whether an active dialog of the program has the keyboard focus in a text field."""
        return any("active" in a.states() and any("focused" in t.states() for t in a.find_all("text"))
                   for a in self.other_windows())

    def add_through_dialog(self, path, by_keyboard=False):
        """Adds a file through the open dialog (see PlayerWindow.add_through_dialog), opened by a click on
        "打开" or, by_keyboard, by Space on "打开" that has the focus; returns once the new item is listed."""
        count = len(self.items())
        space = (lambda: self.window.desktop.key("space")) if by_keyboard else None
        self.window.add_through_dialog(path, open_dialog=space, field_ready=self.file_name_field_focused)
        wait_until(lambda: len(self.items()) == count + 1, 5, "the new item in the list")

    def selected_rows(self):
        return [i for i, item in enumerate(self.items()) if "selected" in item.states()]

    def value(self):
        return self.slider.value()[0]

    def maximum(self):
        return self.slider.value()[2]


def make_tone_mp3(folder, name, frequency, seconds):
    """A stereo MP3 of a sine tone made with sox and lame; returns its path."""
    wav = os.path.join(folder, name + ".wav")
    mp3 = os.path.join(folder, name + ".mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", str(seconds), "sine", str(frequency),
                    "vol", "0.5"], check=True, timeout=60)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True, timeout=60)
    os.unlink(wav)
    return mp3
