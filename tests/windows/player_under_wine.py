"""The player's .exe under Wine as its user meets it, on a private desktop (Xvfb, openbox, trayer, PulseAudio
with a null sink): the window comes up 316 x 403 in the middle of the work area, its captions drawn as
Chinese glyphs, with nothing of the sound's MMCSS and device API loaded until the first play; "打开" and a path typed, or pasted from the clipboard for a Chinese file name, into the
system's open dialog add numbered items; a click on an item sounds its track on the sink; the slider counts
the seconds and seeks (arrow keys, a click on its channel) with the sound following; "停止" silences the sink
and disables the slider, "播放" sounds the track again; the media keys (WM_APPCOMMAND to the window and to
its focused list, the shell's HSHELL_APPCOMMAND also while hidden in the tray, the keyboard's play key through
the X server) pause, resume, move on and back and stop, each press once; the taskbar thumbnail's buttons play, move on and
back, each click once, and the track plays on through Explorer's TaskbarButtonCreated (twice); "托盘图标" puts one icon into the tray and hides the
window, and a left click on the icon brings it back; the menu "帮助" shows its two boxes; "退出", and in a
second run the title bar's close box, end the program with exit code 0.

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

from desktop import Desktop, DesktopError, Window, end_process_group, wait_until  # noqa: E402
from images import ink  # noqa: E402
from player import OUTER_HEIGHT, OUTER_WIDTH  # noqa: E402
from sound import SAMPLE_RATE, Recorder, clean_tone, rms, tone_amplitude, windows  # noqa: E402

TITLE = "木青播放器V1.1"
ID_BUTTON1_EXIT, ID_BUTTON2_PLAY, ID_BUTTON3_OPEN, ID_BUTTON4_STOP, ID_BUTTON5_TRAY = 101, 102, 103, 104, 105
ID_BUTTON6_DELETE = 106
ID_LISTBOX1_PLAYLIST, ID_SLIDER1_POSITION = 111, 121
TONE = 440
APPCOMMAND_VOLUME_UP, APPCOMMAND_MEDIA_NEXTTRACK, APPCOMMAND_MEDIA_PREVIOUSTRACK = 10, 11, 12
APPCOMMAND_MEDIA_STOP, APPCOMMAND_MEDIA_PLAY_PAUSE = 13, 14
PREVIOUS_BUTTON, PLAY_PAUSE_BUTTON, NEXT_BUTTON = 1, 2, 3  # the taskbar thumbnail's buttons
HEARD = 1638.0  # a tenth of the fixture's amplitude
# The second file, named in Chinese: second k of it sounds LADDER[k], so a recording tells where in the track
# the player is.
LADDER_NAME = "测试音.mp3"
LADDER = [500 + 100 * k for k in range(24)]
TONES = [TONE] + LADDER
WINDOW_S = 0.1  # analysis window of the recordings
LOUD = 1000     # rms of a window in which a track sounds (they play at half scale)
QUIET = 50      # rms of a silent window
# The sound's MMCSS and device API, loaded by the first play and never before. Its COM (ole32, combase) cannot
# be told apart here: Wine's imm32 loads it for every thread that has a window (a bare Win32 window too), and
# only the import check (dist_exe_imports) shows that the .exe itself does not load it.
SOUND_DLLS = {"avrt.dll", "mmdevapi.dll"}
HELP_TEXT = "暂无帮助信息,由于是我一个人制作，所以制作的不好，希望大家多多支持！"
AUTHOR_TEXT = "作者：木青，QQ 00000000"


def test_arguments():
    """The program and the probe that the test is given, and the Wine prefix they run in."""
    program, probe = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    prefix = os.environ.get("MUQING_WINEPREFIX") or os.path.join(os.path.dirname(program), "wineprefix")
    return program, probe, prefix


class Checks:
    """check(condition, what): a failed check is printed at once and kept in failures; the run goes on."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAILED:", what, flush=True)
        return condition


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


class WinePlayer:
    def __init__(self, desktop, program, probe, prefix, extra_env=None, args=()):
        self.desktop = desktop
        self.probe_program = probe
        self.env = desktop.base_env()
        self.env["MUQING_WINEPREFIX"] = prefix
        self.env.update(extra_env or {})
        self.proc = desktop.spawn([os.path.join(HERE, "run-under-wine"), program, *args], name="wine-player",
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
        state = {"controls": {}, "enabled": {}, "items": [], "boxes": []}
        for line in r.stdout.splitlines():
            words = line.split(" ")
            if words[0] == "window":
                state["visible"], state["iconic"] = words[1] == "1", words[2] == "1"
                state["outer"] = tuple(map(int, words[3:7]))
            elif words[0] == "control":
                left, top, width, height = map(int, words[2:6])
                state["controls"][int(words[1])] = (left, top, width, height)
                state["enabled"][int(words[1])] = words[7] == "1"
            elif words[0] == "list":
                state["count"], state["selection"], state["item_height"] = map(int, words[1:4])
            elif words[0] == "focus":
                state["focus"] = int(words[1])
            elif words[0] == "item":
                state["items"].append(line[len("item "):])
            elif words[0] == "slider":
                state["position"], state["maximum"] = int(words[1]), int(words[2])
            elif words[0] == "box":
                title, _, text = line[len("box "):].partition("\t")
                state["boxes"].append((title, text))
        return state

    def modules(self):
        """The names of the modules loaded in the player's process, in lower case, as window_probe.exe lists them
        from another process."""
        r = subprocess.run(["wine", self.probe_program, "modules"], env=self.probe_env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True, timeout=60)
        if r.returncode != 0:
            raise DesktopError(f"window_probe listed no modules (exit {r.returncode})")
        return {line[len("module "):] for line in r.stdout.splitlines() if line.startswith("module ")}

    def send_media_command(self, how, code, control=None):
        """Sends the window a media command through window_probe.exe: how is "appcommand" (WM_APPCOMMAND, as
        the keyboard sends it, to the window or to one of its controls) or "shellhook" (the shell's
        HSHELL_APPCOMMAND); returns the window's answer."""
        argv = ["wine", self.probe_program, how, str(code)] + ([str(control)] if control else [])
        r = subprocess.run(argv, env=self.probe_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           timeout=60)
        if r.returncode != 0 or not r.stdout.startswith("answered "):
            raise DesktopError(f"window_probe could not send {how} {code} (exit {r.returncode}): {r.stdout}")
        return int(r.stdout.split()[1])

    def exit_through_button(self, check, what):
        """Clicks 退出; the program must end within 20 s."""
        self.click_control(ID_BUTTON1_EXIT)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            check(False, f"{what}: 退出 did not end the program within 20 s")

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



def make_ladder_mp3(path):
    folder = os.path.dirname(path)
    segments = []
    for k, frequency in enumerate(LADDER):
        segments.append(os.path.join(folder, f"ladder-{k:02d}.wav"))
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", segments[-1], "synth", "1", "sine", str(frequency),
                        "vol", "0.5"], check=True, timeout=60)
    joined = os.path.join(folder, "ladder.wav")
    subprocess.run(["sox", *segments, joined], check=True, timeout=60)
    subprocess.run(["lame", "--quiet", "-b", "128", joined, path], check=True, timeout=60)
    for wav in segments + [joined]:
        os.unlink(wav)


def pitches(recorder, start, end=None):
    """The clean tone of each window recorded between two frame counts (None: silence or no clean tone)."""
    return [clean_tone(w, TONES, LOUD) for w in windows(recorder.samples(start, end), WINDOW_S)]


def settled_frame(window):
    """The frame geometry once it has stopped changing (the player centres itself after it is framed)."""
    seen = []

    def settled():
        seen.append(window.frame_geometry() if window.prop("_NET_FRAME_EXTENTS") else None)
        return seen[-1] if seen[-1] and len(seen) >= 4 and len(set(seen[-4:])) == 1 else None

    return wait_until(settled, 15, "the window's frame to settle", interval=0.1)


def add_through_dialog(desktop, player, path, paste=False, screenshot=None):
    """"打开", then the file's path into the open dialog's file name field over whatever it holds, typed or
    pasted from the clipboard (xdotool types no Chinese characters), then Enter."""
    before = visible_windows(player.env)
    player.click_control(ID_BUTTON3_OPEN)
    dialog = wait_until(lambda: find_dialog(player.env, before), 20, "the open dialog")
    time.sleep(1)
    if screenshot:
        desktop.screenshot(screenshot)
    clipboard = None
    if paste:
        text = windows_path(path)
        source = os.path.join(os.path.dirname(path), ".clipboard")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        # xclip serves the clipboard for as long as it runs.
        clipboard = desktop.spawn(["xclip", "-quiet", "-selection", "clipboard", "-i", source], name="xclip",
                                  env=player.env)
        wait_until(lambda: desktop.run(["xclip", "-o", "-selection", "clipboard"], check=False,
                                       env=player.env) == text, 10, "the path on the clipboard")
    subprocess.run(["xdotool", "windowactivate", "--sync", str(dialog)], env=player.env, timeout=10,
                   stderr=subprocess.DEVNULL)
    desktop.key("End", "shift+Home")
    if paste:
        desktop.key("ctrl+v")
    else:
        desktop.type_text(windows_path(path))
    desktop.key("Return")
    try:
        wait_until(lambda: dialog not in visible_windows(player.env), 20, "the open dialog to close")
    except DesktopError:
        desktop.screenshot("wine-player-dialog-left-open")
        raise
    finally:
        if clipboard is not None:
            end_process_group(clipboard)


def heard_one_of(recorder, check, frequencies, what, timeout=5):
    """Waits for a clean tone of one of `frequencies` on the sink; the frame it sounded at, or None."""
    at = recorder.wait_for_window(WINDOW_S, lambda s: clean_tone(s, TONES, LOUD) in frequencies, timeout, what)
    check(at is not None, f"{what}: one of {frequencies} Hz sounded")
    return at


def next_then_previous(recorder, player, check, how, send_next, send_previous):
    """On the ladder (item 2 of 2): next wraps to the first item and previous back to the last, each acting
    once (twice would come back to the item it left)."""
    send_next()
    heard_one_of(recorder, check, [TONE], f"{how} next from the last item: the first")
    check(player.probe()["selection"] == 0, f"{how} next wrapped to the first item, once")
    send_previous()
    heard_one_of(recorder, check, [LADDER[0]], f"{how} previous from the first item: the last")
    check(player.probe()["selection"] == 1, f"{how} previous wrapped to the last item, once")


def media_keys(desktop, recorder, player, check):
    """The media keys, stopped on the ladder (item 2 of 2): each command acts once, by WM_APPCOMMAND to the
    window or to the control that has the focus, and by the shell's HSHELL_APPCOMMAND, also while the window
    is hidden in the tray. Wine's RegisterShellHookWindow registers nothing, so the shell's message is sent
    as the shell sends it."""

    def heard(frequencies, what, timeout=5):
        return heard_one_of(recorder, check, frequencies, what, timeout)

    def silent(what):
        mark = recorder.frames()
        at = recorder.wait_for_window(0.05, lambda s: rms(s) < QUIET, 3, what)
        check(at is not None and (at - 1 - mark) / SAMPLE_RATE <= 0.5, f"{what}: silent within 0.5 s")

    answer = player.send_media_command("appcommand", APPCOMMAND_MEDIA_PLAY_PAUSE)
    check(answer == 1, f"WM_APPCOMMAND play/pause answered as handled ({answer})")
    heard([LADDER[0]], "play/pause from a stop: the ladder from its beginning")
    time.sleep(2.3)
    player.send_media_command("appcommand", APPCOMMAND_MEDIA_PLAY_PAUSE)
    silent("play/pause while playing: a pause, not a pause and a resume")
    held = player.probe()
    time.sleep(1.2)
    state = player.probe()
    check(state["position"] == held["position"] and not state["enabled"][ID_SLIDER1_POSITION],
          f"paused: the slider holds its second ({held['position']} -> {state['position']}) and is disabled")
    second = held["position"]
    player.send_media_command("shellhook", APPCOMMAND_MEDIA_PLAY_PAUSE)
    # The first clean tone after the resume tells where it sounds from: any later window would also find
    # the held second in a resume from the ladder's beginning.
    at = recorder.wait_for_window(WINDOW_S, lambda s: clean_tone(s, TONES, LOUD) is not None, 5,
                                  "the first tone after the resume")
    first = clean_tone(recorder.samples(at - 1, at - 1 + int(WINDOW_S * SAMPLE_RATE)), TONES, LOUD) if at else None
    check(first in LADDER[max(1, second - 2):second + 1],
          f"the shell's play/pause resumes near second {second}: first heard {first} Hz")
    check(player.probe()["enabled"][ID_SLIDER1_POSITION], "the resume enables the slider")

    # Next to the list box that has the focus: it passes the command to the window, which acts once; previous
    # from the shell.
    next_then_previous(recorder, player, check, "the media keys'",
                       lambda: player.send_media_command("appcommand", APPCOMMAND_MEDIA_NEXTTRACK,
                                                         ID_LISTBOX1_PLAYLIST),
                       lambda: player.send_media_command("shellhook", APPCOMMAND_MEDIA_PREVIOUSTRACK))

    # Hidden in the tray, the shell's commands still reach the player.
    player.click_control(ID_BUTTON5_TRAY)
    wait_until(lambda: not player.probe()["visible"], 10, "the window to hide")
    player.send_media_command("shellhook", APPCOMMAND_MEDIA_STOP)
    silent("the shell's stop while hidden in the tray")
    state = player.probe()
    check(not state["enabled"][ID_SLIDER1_POSITION] and state["position"] <= 1, f"stopped like 停止: {state}")
    # A command the player has none for is left to the system.
    answer = player.send_media_command("appcommand", APPCOMMAND_VOLUME_UP)
    check(answer == 0, f"WM_APPCOMMAND volume up is passed on ({answer})")
    icons = wait_until(lambda: desktop.tray_icons() or None, 10, "the tray icon")
    x, y, width, height = Window(desktop, icons[0][0]).client_geometry()
    desktop.click_at(x + width // 2, y + height // 2)
    wait_until(lambda: player.probe()["visible"], 10, "the window to come back")
    print(f"media keys: play/pause, next, previous and stop each acted once (paused at second {second})",
          flush=True)

    # The keyboard's own play key, through the X server: Wine makes it the key VK_MEDIA_PLAY_PAUSE, whose
    # WM_APPCOMMAND the focused control passes to the window. Once: the ladder plays on from its beginning.
    player.x_window().activate()
    desktop.key("XF86AudioPlay")
    heard([LADDER[0]], "the keyboard's play key after a stop")
    time.sleep(1.2)
    check(player.probe()["enabled"][ID_SLIDER1_POSITION], "the play key started playback, once")
    heard([LADDER[1], LADDER[2]], "the ladder plays on after the play key")
    player.click_control(ID_BUTTON4_STOP)


def taskbar_button(recorder, player, check):
    """The taskbar thumbnail's buttons, clicked as Explorer reports them, stopped on the ladder: play, then
    Explorer's TaskbarButtonCreated twice (as after Explorer restarted) while it plays, the player making Wine's
    taskbar list each time and playing on; then next and back, each click once."""

    def heard(frequencies, what):
        heard_one_of(recorder, check, frequencies, what)

    player.send_media_command("thumbbutton", PLAY_PAUSE_BUTTON)
    heard([LADDER[0]], "the thumbnail's play/pause from a stop")
    answer = player.send_media_command("taskbarbutton", 2)
    check(answer == 0, f"TaskbarButtonCreated answered ({answer})")
    heard(LADDER[1:4], "the ladder plays on after TaskbarButtonCreated")
    state = player.probe()
    check(state["visible"] and state["count"] == 2 and state["enabled"][ID_SLIDER1_POSITION],
          f"the window goes on playing after TaskbarButtonCreated: {state}")
    next_then_previous(recorder, player, check, "the thumbnail's",
                       lambda: player.send_media_command("thumbbutton", NEXT_BUTTON),
                       lambda: player.send_media_command("thumbbutton", PREVIOUS_BUTTON))
    player.click_control(ID_BUTTON4_STOP)
    print("taskbar button: created twice while playing, the thumbnail's play/pause, next and previous each "
          "acted once", flush=True)


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "desktop"], check=True)
    program, probe, prefix = test_arguments()
    check = Checks()
    failures = check.failures

    music = tempfile.mkdtemp(prefix="muqing-wine-music-")
    track = os.path.join(music, "tone-440.mp3")
    shutil.copy(os.path.join(ROOT, "tests", "fixtures", "cbr-440hz.mp3"), track)
    ladder = os.path.join(music, LADDER_NAME)
    make_ladder_mp3(ladder)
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

            # 316 x 403 over the frame as Win32 measures it, centred on the work area (the tray's panel at the
            # bottom edge takes its strip off the screen) with the window manager's frame. Wine lets the window
            # manager draw the frame, with borders and a title bar of its own theme's sizes, not Win32's.
            area = desktop.work_area()
            x, y, width, height = settled_frame(window)
            outer = player.probe()["outer"]
            check(outer[2:] == (OUTER_WIDTH, OUTER_HEIGHT), f"the window measures {outer[2:]} over its frame")
            print(f"the window manager's frame: {width} x {height} at {x}, {y}, decoration "
                  f"{window.frame_extents()} (left, right, top, bottom)", flush=True)
            check(abs(x - (area[0] + (area[2] - width) / 2)) <= 2 and abs(y - (area[1] + (area[3] - height) / 2)) <= 2,
                  f"the frame at {x}, {y} is centred on the work area {area}")

            # The captions draw as Chinese glyphs: a missing font draws every character as the same box (or
            # nothing), so the four two-character captions' ink would be empty or alike.
            screen = desktop.capture()
            desktop.screenshot("wine-player-started")
            glyphs = {}
            for control, caption in ((ID_BUTTON3_OPEN, "打开"), (ID_BUTTON1_EXIT, "退出"), (ID_BUTTON2_PLAY, "播放"),
                                      (ID_BUTTON4_STOP, "停止")):
                left, top, w, h = state["controls"][control]
                # Wine draws the captions smoothed, their strokes mostly grey.
                glyphs[caption] = ink(screen.crop(left + 3, top + 3, w - 6, h - 6), threshold=170)
                if check(len(glyphs[caption]) > 30, f"{caption}'s caption has (almost) no ink"):
                    check(max(px for px, _ in glyphs[caption]) + 1 > 16,
                          f"{caption}'s caption is narrower than two characters")
            captions = list(glyphs)
            for k, a in enumerate(captions):
                for b in captions[k + 1:]:
                    union = glyphs[a] | glyphs[b]
                    check(not union or len(glyphs[a] & glyphs[b]) / len(union) < 0.6,
                          f"the captions {a} and {b} look alike")

            # At rest after the start nothing of the sound is loaded; the first play loads it (below).
            loaded = player.modules()
            check({os.path.basename(program).lower(), "comctl32.dll", "user32.dll"} <= loaded,
                  f"the player's own modules listed: {sorted(loaded)}")
            check(not loaded & SOUND_DLLS,
                  f"the sound's DLLs loaded before the first play: {sorted(loaded & SOUND_DLLS)}")

            # 打开 twice: a path typed, and a Chinese name pasted from the clipboard.
            add_through_dialog(desktop, player, track, screenshot="wine-player-dialog")
            wait_until(lambda: player.probe()["count"] == 1, 20, "the list to hold the track")
            add_through_dialog(desktop, player, ladder, paste=True)
            wait_until(lambda: player.probe()["count"] == 2, 20, "the list to hold the second track")
            state = player.probe()
            check(state["items"] == ["1.tone-440.mp3", "2." + LADDER_NAME], f"the numbered items: {state['items']}")
            desktop.screenshot("wine-player-two-items")

            # A click on an item plays it from the beginning.
            frame = recorder.frames()
            player.click_control(ID_LISTBOX1_PLAYLIST, dx=30, dy=2 + state["item_height"] // 2)
            heard = recorder.wait_for_window(0.05, lambda s: tone_amplitude(s, TONE) > HEARD, 10,
                                             f"the {TONE} Hz tone")
            if check(heard is not None, f"the {TONE} Hz tone sounded on the sink after the click"):
                print(f"first sound {(heard - 1 - frame) * 1000 // SAMPLE_RATE} ms after the click", flush=True)
            loaded = player.modules()
            check(SOUND_DLLS <= loaded,
                  f"the first play loaded MMCSS and the device API: {sorted(loaded & SOUND_DLLS)}")
            state = player.probe()
            check(state["selection"] == 0 and state["maximum"] == 5,
                  f"the item selected and the slider's maximum its 5 seconds: {state}")

            player.click_control(ID_LISTBOX1_PLAYLIST, dx=30, dy=2 + state["item_height"] * 3 // 2)
            heard = recorder.wait_for_window(WINDOW_S, lambda s: clean_tone(s, TONES, LOUD) == LADDER[0], 10,
                                             f"{LADDER_NAME}'s first second")
            check(heard is not None, f"{LADDER_NAME}'s first second ({LADDER[0]} Hz) sounded after its click")
            state = player.probe()
            check(state["selection"] == 1 and state["maximum"] == len(LADDER) and
                  state["enabled"][ID_SLIDER1_POSITION],
                  f"the second item selected, the slider enabled with the track's {len(LADDER)} seconds: {state}")

            # The slider counts the seconds: one up at each change, about a second apart.
            readings = [(time.monotonic(), player.probe()["position"])]
            deadline = readings[0][0] + 4.6
            while time.monotonic() < deadline:
                position = player.probe()["position"]
                if position != readings[-1][1]:
                    readings.append((time.monotonic(), position))
            values = [value for _, value in readings]
            print(f"slider {values} at {[round(t - readings[0][0], 2) for t, _ in readings]} s", flush=True)
            check(len(values) >= 4 and values == list(range(values[0], values[0] + len(values))),
                  f"the slider counts one up at a time: {values}")
            if len(readings) >= 3:
                period = (readings[-1][0] - readings[1][0]) / (len(readings) - 2)
                check(abs(period - 1.0) < 0.3, f"the slider counts seconds: one up every {period:.2f} s, {values}")

            # The slider seeks, and the sound goes on from the new place: four Right arrows on the slider
            # (Shift+Tab from the list), then a click on its channel right of the handle (a page step).
            def seek(move, step, how):
                before = player.probe()["position"]
                mark = recorder.frames()
                move()
                time.sleep(0.4)
                after = player.probe()["position"]
                # A tick may fall between the read and the move, or between the move and the next read.
                if not check(after - before in (step, step + 1), f"{how}: the slider moved {before} -> {after}"):
                    return
                wait_until(lambda: recorder.frames() >= mark + int(2.2 * SAMPLE_RATE), 10, "2.2 s of sound")
                heard = pitches(recorder, mark)
                landed = [k for k, f in enumerate(heard) if f in (LADDER[after - 1], LADDER[after])]
                if not check(landed, f"{how}: seconds {after - 1}/{after} never sounded; heard {heard}"):
                    return
                since = [f for f in heard[landed[0]:] if f is not None]
                print(f"{how}: slider {before} -> {after}, heard {heard}", flush=True)
                check(landed[0] * WINDOW_S < 1.5 and since == sorted(since) and len(since) >= 8,
                      f"{how}: the sound goes on from the new place at once; heard {heard}")

            window.activate()
            desktop.key("shift+Tab")
            wait_until(lambda: player.probe()["focus"] == ID_SLIDER1_POSITION, 5, "the slider to have the focus")
            seek(lambda: desktop.key(*["Right"] * 4), 4, "the Right arrow key four times")
            # Wine's trackbar pages only for a press level with its channel, the thin white groove: the
            # brightest row of the control near its right end.
            left, top, w, h = player.probe()["controls"][ID_SLIDER1_POSITION]
            column = desktop.capture().crop(left + w - 14, top, 1, h)
            groove = max(range(h), key=lambda row: sum(column.pixel(0, row)))
            seek(lambda: desktop.click_at(left + w - 14, top + groove), 5,
                 "a click on the channel right of the handle")

            # 停止 silences the sink at once and disables the slider; 播放 sounds the track again.
            mark = recorder.frames()
            player.click_control(ID_BUTTON4_STOP)
            silent = recorder.wait_for_window(0.05, lambda s: rms(s) < QUIET, 3, "silence")
            if silent is not None:
                print(f"silent {(silent - 1 - mark) * 1000 // SAMPLE_RATE} ms after the click on 停止", flush=True)
            check(silent is not None and (silent - 1 - mark) / SAMPLE_RATE <= 0.5,
                  f"停止 silenced the sink within 0.5 s: silence from frame {silent}, clicked at {mark}")
            state = player.probe()
            check(not state["enabled"][ID_SLIDER1_POSITION] and state["position"] <= 1,
                  f"停止 disables the slider at its start: {state}")
            levels = [round(rms(w)) for w in windows(recorder.record(1.0), WINDOW_S)]
            check(max(levels) < QUIET, f"silence after 停止: rms of each window {levels}")
            desktop.screenshot("wine-player-stopped")
            player.click_control(ID_BUTTON2_PLAY)
            heard = recorder.wait_for_window(WINDOW_S, lambda s: clean_tone(s, TONES, LOUD) == LADDER[0], 10,
                                             f"{LADDER_NAME}'s first second after 播放")
            check(heard is not None, f"播放 sounded {LADDER_NAME} from its beginning")
            check(player.probe()["enabled"][ID_SLIDER1_POSITION], "播放 enables the slider")
            player.click_control(ID_BUTTON4_STOP)
            media_keys(desktop, recorder, player, check)
            taskbar_button(recorder, player, check)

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

            # 退出 ends the program, exit code 0; so does the title bar's close box, in a second run.
            ways = [("退出", lambda: player.click_control(ID_BUTTON1_EXIT)),
                    ("the close box", lambda: desktop.click_at(*window.close_box()))]
            for run, (how, way) in enumerate(ways):
                if run:
                    player = WinePlayer(desktop, program, probe, prefix)
                    window = wait_until(player.x_window, 60, f"a window titled {TITLE!r} in the second run")
                    settled_frame(window)
                way()
                try:
                    status = player.proc.wait(timeout=20)
                    check(status == 0, f"{how}: exit code 0, not {status}")
                except subprocess.TimeoutExpired:
                    check(False, f"{how}: the program did not end within 20 s")
            recorder.stop()
    except DesktopError as error:
        failures.append(str(error))
        print("FAILED:", error, flush=True)
    finally:
        shutil.rmtree(music, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
