"""The player's .exe under Wine as its user meets it, on a private desktop (Xvfb, openbox, trayer, PulseAudio
with a null sink): the window comes up; "打开" and a path typed into the system's open dialog add a numbered
item; a click on the item sounds the track on the sink; "托盘图标" puts one icon into the tray and hides the
window, and a left click on the icon brings it back; the menu "帮助" shows its two boxes; "退出" ends the
program with exit code 0.

Input goes through the X server as a user gives it (xdotool). What Win32 sees is read by window_probe.exe,
run under the same Wine.

Usage: player_under_wine.py MUQING-PLAYER.exe WINDOW_PROBE.exe
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop, DesktopError, Window, wait_until  # noqa: E402
from sound import Recorder, tone_amplitude  # noqa: E402

TITLE = "木青播放器V1.1"
ID_BUTTON1_EXIT, ID_BUTTON3_OPEN, ID_BUTTON5_TRAY, ID_LISTBOX1_PLAYLIST = 101, 103, 105, 111
TONE = 440
HEARD = 1638.0  # a tenth of the fixture's amplitude
HELP_TEXT = "暂无帮助信息,由于是我一个人制作，所以制作的不好，希望大家多多支持！"
AUTHOR_TEXT = "作者：木青，QQ 00000000"


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


class WinePlayer:
    def __init__(self, desktop, program, probe, prefix):
        self.desktop = desktop
        self.probe_program = probe
        self.env = desktop.base_env()
        self.env["MUQING_WINEPREFIX"] = prefix
        self.proc = desktop.spawn([os.path.join(HERE, "run-under-wine"), program], name="wine-player",
                                  env=self.env)
        # The probe runs beside the player in the same prefix and wineserver, started only once the player's
        # window is there (a Wine process started at the same instant may bring up a wineserver of its own).
        self.probe_env = dict(self.env, WINEPREFIX=prefix, WINEDEBUG="-all",
                              WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=")

    def x_window(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ids = r.stdout.split()
        return Window(self.desktop, int(ids[0])) if ids else None

    def probe(self):
        r = subprocess.run(["wine", self.probe_program], env=self.probe_env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True, timeout=60)
        if r.returncode != 0:
            raise DesktopError(f"window_probe found no window (exit {r.returncode})")
        state = {"controls": {}, "items": [], "boxes": []}
        for line in r.stdout.splitlines():
            words = line.split(" ")
            if words[0] == "window":
                state["visible"], state["iconic"] = words[1] == "1", words[2] == "1"
            elif words[0] == "control":
                left, top, width, height = map(int, words[2:6])
                state["controls"][int(words[1])] = (left, top, width, height)
            elif words[0] == "list":
                state["count"], state["selection"] = int(words[1]), int(words[2])
            elif words[0] == "item":
                state["items"].append(line[len("item "):])
            elif words[0] == "slider":
                state["position"], state["maximum"] = int(words[1]), int(words[2])
            elif words[0] == "box":
                title, _, text = line[len("box "):].partition("\t")
                state["boxes"].append((title, text))
        return state

    def click_control(self, control_id, dx=None, dy=None):
        left, top, width, height = self.probe()["controls"][control_id]
        x = left + (width // 2 if dx is None else dx)
        y = top + (height // 2 if dy is None else dy)
        self.desktop.click_at(x, y)


def find_dialog(env, before):
    """A newly mapped top-level window that was not there before (the open dialog)."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    new = [int(w) for w in r.stdout.split() if int(w) not in before]
    return new[0] if new else None


def visible_windows(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return {int(w) for w in r.stdout.split()}


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "xvfb", "openbox", "trayer", "pulseaudio",
                    "pulseaudio-utils", "xdotool", "x11-utils"], check=True)
    program, probe = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    prefix = os.environ.get("MUQING_WINEPREFIX") or os.path.join(os.path.dirname(program), "wineprefix")
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what, flush=True)
        return condition

    music = tempfile.mkdtemp(prefix="muqing-wine-music-")
    track = os.path.join(music, "tone-440.mp3")
    shutil.copy(os.path.join(ROOT, "tests", "fixtures", "cbr-440hz.mp3"), track)
    try:
        with Desktop(tray=True, sound=True, name="wine-player") as desktop:
            recorder = Recorder(desktop)
            player = WinePlayer(desktop, program, probe, prefix)
            started = time.monotonic()
            window = wait_until(player.x_window, 120, f"a window titled {TITLE!r}")
            print(f"window mapped {time.monotonic() - started:.1f} s after the start", flush=True)
            time.sleep(1)
            state = player.probe()
            check(state["visible"] and state["count"] == 0, f"a shown window with an empty list: {state}")
            # Wine tells the window manager what the window's style allows: minimise, no maximise, no resize.
            actions = window.allowed_actions()
            check("_NET_WM_ACTION_MINIMIZE" in actions and "_NET_WM_ACTION_CLOSE" in actions and
                  not actions & {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                 "_NET_WM_ACTION_RESIZE"}, f"the window manager's actions: {sorted(actions)}")
            desktop.screenshot("wine-player-started")

            # 打开: the system's open dialog, the path typed into its file name box.
            before = visible_windows(player.env)
            player.click_control(ID_BUTTON3_OPEN)
            dialog = wait_until(lambda: find_dialog(player.env, before), 20, "the open dialog")
            time.sleep(1)
            desktop.screenshot("wine-player-dialog")
            subprocess.run(["xdotool", "windowactivate", "--sync", str(dialog)], env=player.env, timeout=10,
                           stderr=subprocess.DEVNULL)
            desktop.type_text(windows_path(track))
            desktop.key("Return")
            wait_until(lambda: player.probe()["count"] == 1, 20, "the list to hold the track")
            state = player.probe()
            check(state["items"] == ["1.tone-440.mp3"], f"the numbered item: {state['items']}")

            # A click on the item plays it from the beginning.
            frame = recorder.frames()
            player.click_control(ID_LISTBOX1_PLAYLIST, dx=30, dy=8)
            heard = recorder.wait_for_window(0.05, lambda s: tone_amplitude(s, TONE) > HEARD, 10,
                                             f"the {TONE} Hz tone")
            if check(heard is not None, f"the {TONE} Hz tone sounded on the sink after the click"):
                print(f"first sound {(heard - 1 - frame) * 1000 // 44100} ms after the click", flush=True)
            state = player.probe()
            check(state["selection"] == 0 and state["maximum"] > 1,
                  f"the item selected and the slider counting the track's seconds: {state}")

            # 托盘图标 and back.
            player.click_control(ID_BUTTON5_TRAY)
            wait_until(lambda: not player.probe()["visible"], 10, "the window to hide")
            icons = wait_until(lambda: desktop.tray_icons() or None, 10, "an icon in the tray")
            check(len(icons) == 1, f"one tray icon: {icons}")
            desktop.screenshot("wine-player-in-tray")
            x, y, width, height = Window(desktop, icons[0][0]).client_geometry()
            desktop.click_at(x + width // 2, y + height // 2)
            wait_until(lambda: player.probe()["visible"], 10, "the window to come back")
            check(len(desktop.tray_icons()) == 1, "the tray icon stays after the window is back")

            # 帮助 / 帮助文件 and 帮助 / 作者 through the keyboard: the boxes with their texts, closed by Enter.
            boxes = [(("Right", "Down", "Down"), ("帮助", HELP_TEXT)), (("Right", "Down"), ("作者", AUTHOR_TEXT))]
            for keys, expected in boxes:
                window.activate()
                desktop.key("F10", *keys, "Return")
                shown = wait_until(lambda: player.probe()["boxes"] or None, 10, f"the box {expected[0]!r}")
                check(shown == [expected], f"the box {shown}, not {[expected]}")
                desktop.key("Return")
                wait_until(lambda: not player.probe()["boxes"], 10, f"the box {expected[0]!r} to close")

            # 退出 ends the program, exit code 0.
            player.click_control(ID_BUTTON1_EXIT)
            try:
                status = player.proc.wait(timeout=20)
                check(status == 0, f"exit code 0, not {status}")
            except subprocess.TimeoutExpired:
                check(False, "the program did not end within 20 s of 退出")
            recorder.stop()
    except DesktopError as error:
        failures.append(str(error))
        print("FAILED:", error, flush=True)
    finally:
        shutil.rmtree(music, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
