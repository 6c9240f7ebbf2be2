"""A private test desktop for the player's end-to-end tests and benchmarks.

Starts an X server (Xvfb), a window manager (openbox) and, when asked, an XEmbed tray (trayer), a sound
server (PulseAudio with a null sink) and a session bus with the accessibility bus, all on their own display,
runtime folder and home, and tears every one of them down again, also when a test fails or the run is
interrupted. Helpers start programs on that desktop, find their windows, read geometry and properties, click
and type, and take screenshots. What the sound server plays is sound.py's, what a screen reader reads is
accessibility.py's.

Debian's python3 and standard library only; the X and sound tools are Debian packages (see
scripts/install-deps).
"""

import atexit
import contextlib
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from images import Image

# The test desktop's own openbox configuration: the bindings the tests rely on, whatever the system's.
OPENBOX_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openbox-rc.xml")
SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800


_open_desktops = set()


@atexit.register
def _close_open_desktops():
    # A run cut short (see end_on_termination) skips the tests' clean-ups; nothing may outlive it.
    for desktop in list(_open_desktops):
        desktop.close()


class DesktopError(Exception):
    """The test desktop could not be set up, or something did not happen in time."""


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it returns a true value, which is returned; raises DesktopError after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise DesktopError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def _set_parent_death_signal():
    # Runs in the child before exec: if the test process dies (even by SIGKILL from a ctest timeout), the
    # kernel sends SIGTERM to the child, so no server outlives its test.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def end_process_group(proc, grace=3.0):
    """Ends a process started in its own session, with everything it started: SIGTERM, then SIGKILL."""
    if proc.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    # The leader may be gone while its children live on in the group.
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(proc.pid, signal.SIGKILL)
    with contextlib.suppress(subprocess.TimeoutExpired):
        proc.wait(timeout=grace)


class _Xlib:
    """The two Xlib calls the command-line tools do not offer: who owns a selection."""

    def __init__(self):
        path = ctypes.util.find_library("X11") or "libX11.so.6"
        lib = ctypes.CDLL(path)
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def selection_owner(self, display, selection):
        dpy = self.lib.XOpenDisplay(display.encode())
        if not dpy:
            return 0
        try:
            atom = self.lib.XInternAtom(dpy, selection.encode(), 0)
            return self.lib.XGetSelectionOwner(dpy, atom)
        finally:
            self.lib.XCloseDisplay(dpy)


def process_tree(pid):
    """The process pid and every process it started that still runs (the player's open dialog runs in one)."""
    found = [pid]
    for parent in found:
        with contextlib.suppress(OSError):
            for task in os.listdir(f"/proc/{parent}/task"):
                with contextlib.suppress(OSError), open(f"/proc/{parent}/task/{task}/children") as f:
                    found += [int(child) for child in f.read().split()]
    return found


class Program:
    """The player (or any client) running on the test desktop, in its own process group."""

    def __init__(self, desktop, proc, log_path):
        self.desktop, self.proc, self.log_path = desktop, proc, log_path

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def process_ids(self):
        return process_tree(self.pid)

    @property
    def returncode(self):
        """The exit code once the process has ended and running() or wait() saw it, else None."""
        return self.proc.returncode

    def wait(self, timeout):
        """The exit code, or None if the process is still running after timeout seconds."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        end_process_group(self.proc)

    def log(self):
        with contextlib.suppress(OSError), open(self.log_path, errors="replace") as f:
            return f.read()
        return ""


class Window:
    """A top-level client window, addressed by its X id."""

    def __init__(self, desktop, wid):
        self.desktop, self.id = desktop, wid

    def __repr__(self):
        return f"Window(0x{self.id:x})"

    def _info(self):
        return self.desktop.run(["xwininfo", "-id", str(self.id)])

    def client_geometry(self):
        """(x, y, width, height) of the client area (menu bar included, frame excluded), on the screen."""
        info = self._info()

        def field(name):
            return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def map_state(self):
        return re.search(r"Map State:\s+(\w+)", self._info()).group(1)

    def viewable(self):
        return self.map_state() == "IsViewable"

    def frame_extents(self):
        """(left, right, top, bottom) that the window manager's decoration adds, from _NET_FRAME_EXTENTS."""
        values = self.desktop.cardinals(self.id, "_NET_FRAME_EXTENTS")
        if len(values) != 4:
            raise DesktopError(f"{self!r} has no _NET_FRAME_EXTENTS")
        return tuple(values)

    def frame_geometry(self):
        """(x, y, width, height) of the whole window, decoration included."""
        x, y, w, h = self.client_geometry()
        left, right, top, bottom = self.frame_extents()
        return (x - left, y - top, w + left + right, h + top + bottom)

    def parent(self):
        out = self.desktop.run(["xwininfo", "-children", "-id", str(self.id)])
        return int(re.search(r"Parent window id:\s+(0x[0-9a-f]+)", out).group(1), 16)

    def close_box(self):
        """Screen centre of the window manager's close button: the rightmost button of the title bar."""
        fx, fy, _, _ = self.frame_geometry()
        _, cy, _, _ = self.client_geometry()
        tree = self.desktop.run(["xwininfo", "-tree", "-id", str(self.parent())])
        best = None
        for wid, w, h, ax, ay in re.findall(
                r"^\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", tree,
                re.MULTILINE):
            w, h, ax, ay = int(w), int(h), int(ax), int(ay)
            if w != h or not 6 <= w <= 40 or not fy <= ay < cy:
                continue
            if Window(self.desktop, int(wid, 16)).map_state() != "IsViewable":
                continue
            if best is None or ax > best[0]:
                best = (ax, ay, w)
        if best is None:
            raise DesktopError("no title-bar buttons found in the window's frame")
        ax, ay, w = best
        return ax + w // 2, ay + w // 2

    def prop(self, name):
        return self.desktop.prop(self.id, name)

    def normal_hints(self):
        """WM_NORMAL_HINTS as {'minimum': (w, h), 'maximum': (w, h), ...}."""
        text = self.prop("WM_NORMAL_HINTS")
        hints = {}
        for key, w, h in re.findall(r"program specified (\w+) size: (\d+) by (\d+)", text):
            hints[key] = (int(w), int(h))
        return hints

    def allowed_actions(self):
        text = self.prop("_NET_WM_ALLOWED_ACTIONS")
        return set(re.findall(r"_NET_WM_ACTION_\w+", text))

    def activate(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.id)], timeout=10)


class Desktop:
    """Xvfb + openbox (+ trayer) (+ PulseAudio with a null sink) (+ a session bus with the accessibility bus)
    on a free display, as a context manager.

    The desktop's own logs are copied to <artifacts>/<name>-logs when it closes. sound_shared_memory lets the
    sound server's clients hand it their sound in shared memory, as on a user's desktop (the benchmarks);
    the tests leave it off, see _start_sound_server.
    """

    def __init__(self, *, tray=False, sound=False, accessibility=False, artifacts=None, name="desktop",
                 sound_shared_memory=False, session_bus=False):
        self.tray, self.sound, self.accessibility, self.name = tray, sound, accessibility, name
        self.with_session_bus = session_bus or accessibility
        self.sound_shared_memory = sound_shared_memory
        self.session_bus = None
        self.artifacts = artifacts or os.environ.get("MUQING_E2E_ARTIFACTS") or os.path.join(
            tempfile.gettempdir(), "muqing-e2e-artifacts")
        self.display = None
        self._procs = []
        self._tmp = None
        self._xlib = None
        self._x_pid = None
        self._sound_server = None

    # -- set-up and teardown -----------------------------------------------------------------------------

    def __enter__(self):
        _open_desktops.add(self)
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self):
        os.makedirs(self.artifacts, exist_ok=True)
        self._tmp = tempfile.mkdtemp(prefix="muqing-e2e-")
        self.home = os.path.join(self._tmp, "home")
        self.runtime_dir = os.path.join(self._tmp, "runtime")
        os.mkdir(self.home, 0o700)
        os.mkdir(self.runtime_dir, 0o700)
        self.logs = os.path.join(self._tmp, "logs")
        os.mkdir(self.logs)
        self._start_x_server()
        self._start_window_manager()
        if self.tray:
            self._start_tray()
        if self.sound:
            self._start_sound_server()
        if self.with_session_bus:
            self._start_session_bus()
        if self.accessibility:
            self._start_accessibility_bus()

    def close(self):
        """Stops everything that was started, newest first. Safe to call more than once."""
        _open_desktops.discard(self)
        if self._sound_server is not None and self._sound_server.poll() is None:
            # A frozen server would keep a SIGTERM pending for the whole grace time.
            self.thaw_sound_server()
        while self._procs:
            end_process_group(self._procs.pop())
        if self._tmp:
            self._remove_stale_x_files()
            self._keep_logs()
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    def _remove_stale_x_files(self):
        # Xvfb removes its lock and socket itself on SIGTERM; one that had to be killed leaves them behind.
        if self.display is None or self._x_pid is None:
            return
        lock = f"/tmp/.X{self.display}-lock"
        with contextlib.suppress(OSError, ValueError), open(lock) as f:
            if int(f.read().strip()) == self._x_pid:
                os.unlink(lock)
                with contextlib.suppress(OSError):
                    os.unlink(f"/tmp/.X11-unix/X{self.display}")

    def _keep_logs(self):
        target = os.path.join(self.artifacts, f"{self.name}-logs")
        with contextlib.suppress(OSError):
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(self.logs, target)

    def base_env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "LC_ALL": "C.UTF-8",
            "LANG": "C.UTF-8",
            # No session bus, or the desktop's own: nothing reaches the host's desktop. Either way no
            # StatusNotifierWatcher answers, so Qt docks its tray icon by XEmbed.
            "DBUS_SESSION_BUS_ADDRESS": self.session_bus or f"unix:path={self._tmp}/no-session-bus",
        }
        if self.display is not None:
            env["DISPLAY"] = f":{self.display}"
        if self.sound:
            env["PULSE_SERVER"] = f"unix:{self.runtime_dir}/pulse/native"
        else:
            # A server that does not exist: the player stays silent, and no client spawns a sound server.
            env["PULSE_SERVER"] = f"unix:{self._tmp}/no-sound-server"
        return env

    def spawn(self, argv, *, name, env=None, stdout=None, cwd=None):
        """Starts argv in its own session; it is stopped by close() at the latest."""
        log = open(os.path.join(self.logs, f"{name}.log"), "ab")
        try:
            proc = subprocess.Popen(argv, env=env or self.base_env(), stdin=subprocess.DEVNULL,
                                    stdout=stdout if stdout is not None else log, stderr=log,
                                    cwd=cwd, start_new_session=True, preexec_fn=_set_parent_death_signal)
        finally:
            log.close()
        self._procs.append(proc)
        return proc

    def _start_x_server(self):
        first = 90 + os.getpid() % 400
        for attempt in range(40):
            n = first + attempt
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            proc = self.spawn(["Xvfb", f":{n}", "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
                               "-nolisten", "tcp", "-noreset"], name="Xvfb")
            self.display = n
            self._x_pid = proc.pid

            def answers():
                if proc.poll() is not None:
                    return "exited"
                r = subprocess.run(["xdpyinfo"], env=self.base_env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                return "up" if r.returncode == 0 else None

            state = wait_until(answers, 15, f"Xvfb on :{n} to answer")
            if state == "up":
                return
            # Another server took the number between our look and our start: try the next one.
            self._procs.remove(proc)
            self.display = None
        raise DesktopError("found no free display number for Xvfb")

    def _start_window_manager(self):
        proc = self.spawn(["openbox", "--sm-disable", "--config-file", OPENBOX_CONFIG], name="openbox")

        def managing():
            if proc.poll() is not None:
                raise DesktopError(f"openbox exited with {proc.returncode}")
            return "window id #" in self.prop("root", "_NET_SUPPORTING_WM_CHECK")

        wait_until(managing, 15, "openbox to manage the screen")

    def selection_owner(self, selection):
        if self._xlib is None:
            self._xlib = _Xlib()
        return self._xlib.selection_owner(f":{self.display}", selection)

    def _start_tray(self):
        proc = self.spawn(["trayer", "--edge", "bottom"], name="trayer")

        def owned():
            if proc.poll() is not None:
                raise DesktopError(f"trayer exited with {proc.returncode}")
            return self.selection_owner("_NET_SYSTEM_TRAY_S0") and self.tray_panel()

        wait_until(owned, 15, "trayer to own _NET_SYSTEM_TRAY_S0")
        # Now and then trayer owns the selection and has made its panel but never maps it (no map request reaches
        # the window manager: one start in ten here, on a loaded machine), and the panel stays hidden and
        # reserves nothing. Mapped here, as trayer maps it, it is managed as usual.
        panel = Window(self, self.tray_panel())
        try:
            wait_until(panel.viewable, 3, "trayer to show its panel")
        except DesktopError:
            self.run(["xdotool", "windowmap", str(panel.id)])
            wait_until(panel.viewable, 10, "trayer's panel to show once mapped")
        # A panel reserves its strip of the screen, as desktop panels do; trayer 1.1.8 sets no strut of its
        # own, so the work area would be the whole screen and centring on it could not be told from centring
        # on the screen.
        panel = self.tray_panel()
        strip = Window(self, panel).client_geometry()[3]
        self.run(["xprop", "-id", str(panel), "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                  f"0,0,0,{strip},0,0,0,0,0,0,0,{SCREEN_WIDTH - 1}"])
        wait_until(lambda: self.work_area() == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT - strip), 10,
                   f"the work area to leave the panel's {strip} pixels out")

    def _start_sound_server(self):
        env = self.base_env()
        # The server needs neither the display nor a session bus.
        env.pop("DISPLAY", None)
        # Without shared memory every client's sound is copied over the socket. With it, PulseAudio 16 aborts
        # (memblock_replace_import: "n_imported > 0" failed) when a player's stream closes while the
        # monitor's recorder still holds blocks of it, as happens when tracks change in quick succession.
        shm = [] if self.sound_shared_memory else ["--disable-shm=yes"]
        proc = self.spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                           *shm,
                           "-L", "module-null-sink sink_name=nullsink",
                           "-L", "module-native-protocol-unix auth-anonymous=1"], name="pulseaudio", env=env)
        self._sound_server = proc

        def answers():
            if proc.poll() is not None:
                raise DesktopError(f"pulseaudio exited with {proc.returncode}")
            r = subprocess.run(["pactl", "info"], env=self.base_env(), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
            return r.returncode == 0 and "Default Sink: nullsink" in r.stdout

        wait_until(answers, 20, "pulseaudio to answer")

    def sound_server_pid(self):
        """The process id of the desktop's sound server."""
        if self._sound_server is None:
            raise DesktopError("the desktop was started without sound=True")
        return self._sound_server.pid

    def _signal_sound_server(self, signum):
        proc = self._sound_server
        if proc is None:
            raise DesktopError("the desktop was started without sound=True")
        with contextlib.suppress(ProcessLookupError):
            os.kill(proc.pid, signum)
        return proc

    def kill_sound_server(self):
        """Ends the sound server with SIGKILL, as a crash would end it (its socket stays behind); returns once
        the process is gone. Clients keep the same PULSE_SERVER for the server that restart_sound_server starts."""
        self._signal_sound_server(signal.SIGKILL).wait(timeout=10)

    def freeze_sound_server(self):
        """Stops the sound server with SIGSTOP: alive, its socket open, but it answers nobody until
        thaw_sound_server. Returns once the process is stopped."""
        proc = self._signal_sound_server(signal.SIGSTOP)

        def stopped():
            with open(f"/proc/{proc.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "T"

        wait_until(stopped, 5, "the sound server to stop")

    def thaw_sound_server(self):
        """Lets a frozen sound server run on (SIGCONT); harmless on one that runs."""
        self._signal_sound_server(signal.SIGCONT)

    def restart_sound_server(self):
        """Starts the sound server again on the same socket path, after kill_sound_server (or kills it first);
        returns once the new one answers with its null sink."""
        self.kill_sound_server()
        self._procs.remove(self._sound_server)
        self._start_sound_server()

    def _start_session_bus(self):
        """A private session bus. Started last: the X, tray and sound servers run without a session bus as on
        every other desktop of the tests."""
        proc = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], name="dbus-session",
                          stdout=subprocess.PIPE)
        lines = []
        reader = threading.Thread(target=lambda: lines.append(proc.stdout.readline()), daemon=True)
        reader.start()
        reader.join(10)
        address = lines[0].decode().strip() if lines else ""
        proc.stdout.close()
        if not address.startswith("unix:"):
            raise DesktopError(f"dbus-daemon printed no bus address (exit code {proc.poll()})")
        self.session_bus = address

    def _start_accessibility_bus(self):
        """Announced on the session bus as org.a11y.Bus, the accessibility bus that Qt's AT-SPI bridge and a
        screen reader (ScreenReader below) meet on."""
        launcher = self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                              name="at-spi-bus-launcher")

        def answers():
            if launcher.poll() is not None:
                raise DesktopError(f"at-spi-bus-launcher exited with {launcher.returncode}")
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], env=self.base_env(), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, timeout=10)
            return r.returncode == 0 and "unix:" in r.stdout

        wait_until(answers, 15, "the accessibility bus to answer", interval=0.1)

    # -- tools -------------------------------------------------------------------------------------------

    def run(self, argv, timeout=10, check=True, env=None):
        """Runs a tool against the test desktop; returns its standard output."""
        r = subprocess.run(argv, env=env or self.base_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout, text=True)
        if check and r.returncode != 0:
            raise DesktopError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()}")
        return r.stdout

    def prop(self, wid, name):
        """xprop's text for one property of a window ('root' for the root window); '' when unset."""
        target = ["-root"] if wid == "root" else ["-id", str(wid)]
        r = subprocess.run(["xprop", *target, name], env=self.base_env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=10)
        if r.returncode != 0 or "not found" in r.stdout or "no such atom" in r.stdout:
            return ""
        return r.stdout

    def cardinals(self, wid, name):
        text = self.prop(wid, name)
        if "=" not in text:
            return []
        return [int(v) for v in re.findall(r"-?\d+", text.split("=", 1)[1])]

    def work_area(self):
        """(x, y, width, height) of the first desktop's work area, from _NET_WORKAREA."""
        values = self.cardinals("root", "_NET_WORKAREA")
        return tuple(values[:4]) if len(values) >= 4 else (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)

    def client_list(self):
        """The windows the window manager lists as clients (those a taskbar shows)."""
        text = self.prop("root", "_NET_CLIENT_LIST")
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", text)]

    def pointer(self):
        out = self.run(["xdotool", "getmouselocation", "--shell"])
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def click_at(self, x, y, button=1, repeat=1):
        # xdotool's --sync waits for the pointer to move, forever if it is already there.
        sync = ["--sync"] if self.pointer() != (x, y) else []
        argv = ["xdotool", "mousemove", *sync, str(x), str(y), "click"]
        if repeat > 1:
            argv += ["--repeat", str(repeat), "--delay", "80"]
        self.run(argv + [str(button)])

    def drag(self, x1, y1, x2, y2, button=1):
        """Presses at (x1, y1), moves to (x2, y2) and releases there."""
        sync = ["--sync"] if self.pointer() != (x1, y1) else []
        self.run(["xdotool", "mousemove", *sync, str(x1), str(y1), "mousedown", str(button),
                  "mousemove", str((x1 + x2) // 2), str((y1 + y2) // 2), "sleep", "0.1",
                  "mousemove", str(x2), str(y2), "sleep", "0.1", "mouseup", str(button)])

    def key(self, *keys):
        self.run(["xdotool", "key", "--delay", "60", *keys])

    def type_text(self, text):
        self.run(["xdotool", "type", "--delay", "15", text], timeout=60)

    def capture(self):
        """The whole screen as an Image."""
        r = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.base_env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=30)
        if r.returncode != 0:
            raise DesktopError(f"import failed: {r.stderr.decode(errors='replace').strip()}")
        return Image.from_ppm(r.stdout)

    def screenshot(self, name):
        """Saves the whole screen as <artifacts>/<name>.png and returns the path."""
        path = os.path.join(self.artifacts, f"{name}.png")
        self.run(["import", "-window", "root", path], timeout=30)
        return path

    # -- the program -------------------------------------------------------------------------------------

    def start_program(self, binary, *, name="muqing-player", extra_env=None):
        env = self.base_env()
        env["QT_QPA_PLATFORM"] = "xcb"
        if self.accessibility:
            # Qt builds its accessibility tree only for a screen reader it knows of, or when told to.
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.update(extra_env or {})
        proc = self.spawn([binary], name=name, env=env, cwd=self.home)
        return Program(self, proc, os.path.join(self.logs, f"{name}.log"))

    def find_window(self, program, title, timeout=20):
        """The program's top-level window whose title is exactly `title`, once the window manager frames it."""

        def found():
            if not program.running():
                raise DesktopError(f"the program exited with {program.returncode}: {program.log()}")
            pattern = "^" + re.escape(title) + "$"
            r = subprocess.run(["xdotool", "search", "--all", "--pid", str(program.pid), "--name", pattern],
                               env=self.base_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            for line in r.stdout.split():
                window = Window(self, int(line))
                name = window.prop("_NET_WM_NAME")
                if f'= "{title}"' in name and window.prop("_NET_FRAME_EXTENTS") and window.viewable():
                    return window
            return None

        return wait_until(found, timeout, f"a window titled {title!r}")

    # -- the tray ----------------------------------------------------------------------------------------

    def tray_panel(self):
        """trayer's panel window (WM_CLASS "panel", "trayer"), or None."""
        r = subprocess.run(["xdotool", "search", "--classname", "^panel$"], env=self.base_env(),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for wid in (int(v) for v in r.stdout.split()):
            if '"panel", "trayer"' in self.prop(wid, "WM_CLASS"):
                return wid
        return None

    def tray_icons(self):
        """The client windows embedded in the tray (XEmbed), as [(window id, _NET_WM_PID or None)]."""
        panel = self.tray_panel()
        if panel is None:
            raise DesktopError("no tray panel")
        tree = self.run(["xwininfo", "-tree", "-id", str(panel)])
        icons = []
        for wid in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.MULTILINE):
            if not self.prop(wid, "_XEMBED_INFO"):
                continue
            pids = self.cardinals(wid, "_NET_WM_PID")
            icons.append((int(wid, 16), pids[0] if pids else None))
        return icons


def artifacts_dir(binary):
    """Where screenshots and logs go: $MUQING_E2E_ARTIFACTS, or e2e-artifacts beside the program."""
    return os.environ.get("MUQING_E2E_ARTIFACTS") or os.path.join(
        os.path.dirname(os.path.abspath(binary)), "e2e-artifacts")


def end_on_termination():
    """Ends the run on SIGTERM or SIGHUP (a ctest timeout, a cancelled CI job) as Ctrl+C would: unittest
    stops at once, and the desktops still open are torn down on the way out."""

    def handler(signum, frame):
        raise KeyboardInterrupt(f"terminated by signal {signum}")

    signal.signal(signal.SIGTERM, handler)
    signal.signal(signal.SIGHUP, handler)


def program_from_argv():
    """The player's path, the first command-line argument; the rest is left to unittest."""
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} /path/to/muqing-player [unittest options]")
    binary = os.path.abspath(sys.argv.pop(1))
    return binary
