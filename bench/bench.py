#!/usr/bin/python3
"""Measures the player against the floor (a minimal Qt 6 Widgets program, mpg123, bare libmpg123) and
against two peer players from Debian (Audacious, Qmmp), on a private headless desktop that it starts and
tears down itself: Xvfb, openbox, trayer and a PulseAudio null sink, the end-to-end tests' desktop
(tests/e2e/desktop.py). Called by bench/run after the build.

Every figure is taken in the same run as its reference, interleaved where the runs are short, and printed
as a ratio: the machine may be shared and busy, ratios travel better than absolute figures.

Python standard library only, like the test modules it uses.
"""

import argparse
import contextlib
import ctypes
import datetime
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

# The desktop and the player's window as the end-to-end tests know them.
sys.dont_write_bytecode = True  # leave no __pycache__ in the test folder
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "e2e"))
from desktop import Desktop, end_on_termination, process_tree, wait_until  # noqa: E402
from accessibility import ScreenReader  # noqa: E402
from player import STOP, TRAY, AccessiblePlayer, PlayerWindow  # noqa: E402
from slow_storage import build_slowread  # noqa: E402
from sound import Recorder, rms, windows as sound_windows  # noqa: E402
import track_join  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
LATENCY_RUNS = 12
CPU_WINDOW_SECONDS = 5
SERVER_SECONDS = 10
# Programs start in the home folder, as a launcher starts them; a file dialog lists it.
HOME_FOLDERS = ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos")


def log(message):
    print(f"[bench {time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


class BenchError(Exception):
    pass


def become_subreaper():
    # The programs that mapwait starts outlive it; as subreaper we inherit them and can reap them.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def end_process(pid, grace=3.0):
    """SIGTERM to the process group (each program runs in its own session), then SIGKILL; reaps it."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(pid, sig)
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.kill(pid, sig)
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            try:
                done, _ = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                done = pid if not os.path.exists(f"/proc/{pid}") else 0
            if done == pid:
                return
            time.sleep(0.02)


def reap_orphans():
    with contextlib.suppress(ChildProcessError):
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass


# -- /proc readings -----------------------------------------------------------------------------------

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


def thread_cpu_ns(pid):
    """{tid: nanoseconds on the CPU} of every live thread (the scheduler's count; utime and stime count
    whole ticks, 10 ms, too coarse for a player that uses half a percent of a core)."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        with contextlib.suppress(OSError, ValueError, IndexError):
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                result[tid] = int(f.read().split()[0])
    return result


def context_switches(pid):
    """{tid: (thread name, voluntary_ctxt_switches)} of every thread."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = f.read()
            m = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M)
            name = re.search(r"^Name:\s+(.*)$", status, re.M)
            if m:
                label = "main thread" if tid == str(pid) else (name.group(1) if name else "?")
                result[tid] = (label, int(m.group(1)))
    return result


def wakeups_by_thread(sample):
    """"name 40.1, other 12.0": a sample's wake-ups per second by thread, the busiest first."""
    threads = sorted(sample["wakeups_by_thread"].items(), key=lambda kv: -kv[1])
    return ", ".join(f"{name} {rate:.1f}" for name, rate in threads if rate >= 0.05)


def cpu_by_thread(sample):
    """"name 0.31 %, other 0.10 %": a sample's CPU by thread, the busiest first."""
    threads = sorted(sample["cpu_by_thread"].items(), key=lambda kv: -kv[1])
    return ", ".join(f"{name} {pct:.2f} %" for name, pct in threads if pct >= 0.005)


MEMORY_KEYS = ("rss_kib", "pss_kib", "private_kib", "dirty_kib")


def memory_kib(pid):
    """A process's memory in KiB, by each of MEMORY_KEYS: VmRSS, every page it maps that is in memory; Pss,
    each page shared by n processes counted 1/n; private, Private_Clean + Private_Dirty (its USS), the pages
    no other process maps at that moment, which include the clean pages of a library only it loaded; and
    Private_Dirty alone, the pages it wrote."""
    with open(f"/proc/{pid}/status") as f:
        rss = int(re.search(r"^VmRSS:\s+(\d+)", f.read(), re.M).group(1))
    with open(f"/proc/{pid}/smaps_rollup") as f:
        rollup = f.read()
    pss, clean, dirty = (int(re.search(rf"^{field}:\s+(\d+)", rollup, re.M).group(1))
                         for field in ("Pss", "Private_Clean", "Private_Dirty"))
    return {"rss_kib": rss, "pss_kib": pss, "private_kib": clean + dirty, "dirty_kib": dirty}


def private_by_mapping(pid, most=6):
    """The `most` largest parts of a process's private memory (Private_Clean + Private_Dirty), by what is
    mapped: [(the file's name, or [heap], [anon], ...; KiB)], the largest first."""
    parts = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            header = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if header:
                name = os.path.basename(header.group(1)) or "[anon]"
            else:
                m = re.match(r"^Private_(?:Clean|Dirty):\s+(\d+)", line)
                if m:
                    parts[name] = parts.get(name, 0) + int(m.group(1))
    return sorted(parts.items(), key=lambda kv: -kv[1])[:most]


def mapped_files(pid):
    """{(device, inode): path} of the files a process maps."""
    files = {}
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[4] != "0":
                files[(fields[3], fields[4])] = fields[5].strip()
    return files


def processes_sharing(pid, library):
    """{pid: program name} of the other processes on the machine that map the very file of `library` that pid
    maps (the same device and inode): the pages both touch count as shared, not as pid's private memory."""
    wanted = {key for key, path in mapped_files(pid).items() if library in path}
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == pid:
            continue
        with contextlib.suppress(OSError):
            if wanted & mapped_files(entry).keys():
                with open(f"/proc/{entry}/comm") as f:
                    found[int(entry)] = f.read().strip()
    return found


def median_memory(readings):
    """The median of each of MEMORY_KEYS over a list of memory_kib readings."""
    return {key: statistics.median(m[key] for m in readings) for key in MEMORY_KEYS}


class Sample:
    """CPU time and wake-ups of one process over a window of wall-clock time."""

    def __init__(self, pid):
        self.pid = pid
        self.t0 = time.monotonic()
        self.cpu0 = cpu_seconds(pid)
        self.ns0 = thread_cpu_ns(pid)
        self.cs0 = context_switches(pid)

    def finish(self):
        t1 = time.monotonic()
        cpu1 = cpu_seconds(self.pid)
        ns1 = thread_cpu_ns(self.pid)
        cs1 = context_switches(self.pid)
        elapsed = t1 - self.t0
        by_thread = {}
        for tid, (name, v) in cs1.items():
            by_thread[name] = by_thread.get(name, 0) + (v - self.cs0.get(tid, (name, 0))[1]) / elapsed
        switches = sum(by_thread.values()) * elapsed
        cpu_by_thread = {}
        for tid, v in ns1.items():
            name = cs1.get(tid, ("?", 0))[0]
            cpu_by_thread[name] = cpu_by_thread.get(name, 0) + 100 * (v - self.ns0.get(tid, 0)) / 1e9 / elapsed
        if ns1 and set(self.ns0) <= set(ns1):
            # No thread ended in between: the scheduler's nanoseconds count all the time spent.
            cpu = sum(v - self.ns0.get(tid, 0) for tid, v in ns1.items()) / 1e9
        else:
            cpu = cpu1 - self.cpu0  # whole ticks, but they keep the time of threads that have ended
        return {"cpu_pct": 100 * cpu / elapsed, "wakeups": switches / elapsed, "seconds": elapsed,
                "wakeups_by_thread": by_thread, "cpu_by_thread": cpu_by_thread}


# -- the desktop ----------------------------------------------------------------------------------------

def start_desktop(logs):
    """The end-to-end tests' desktop with a tray and sound. Its sound server takes its clients' sound in
    shared memory, as on a user's desktop (the tests turn that off for their recorder's sake)."""
    desktop = Desktop(tray=True, sound=True, sound_shared_memory=True, artifacts=logs, name="desktop")
    desktop.__enter__()
    for folder in HOME_FOLDERS:
        os.makedirs(os.path.join(desktop.home, folder), exist_ok=True)
    log(f"desktop up on :{desktop.display} (Xvfb, openbox, trayer, PulseAudio null sink)")
    return desktop


def sink_input_pids(desktop):
    """Process ids of the clients that have a stream on the sound server."""
    out = desktop.run(["pactl", "list", "sink-inputs"], check=False)
    return {int(m) for m in re.findall(r'application\.process\.id = "(\d+)"', out)}


# -- programs ---------------------------------------------------------------------------------------------

class Programs:
    def __init__(self, build, data, logs):
        self.build = build
        self.data = data
        self.logs = logs  # every program's output, <name>.log
        self.mapwait = os.path.join(build, "bench", "bench-mapwait")
        self.commands = {
            "floor": [os.path.join(build, "floor", "qt-floor")],
            # The floor that draws the player's Chinese text: the reference at start-up and at rest.
            "floor-text": [os.path.join(build, "floor", "qt-floor-text")],
            "player": [os.path.join(build, "muqing-player")],
            "audacious": ["audacious"],
            "qmmp": ["qmmp"],
        }


def launch(desktop, programs, name, args=(), timeout=30):
    """Starts a program through mapwait; returns (pid, ms from exec to its window mapped, ms its threads
    spent on the CPU until then)."""
    argv = [programs.mapwait, "-t", str(timeout)] + programs.commands[name] + list(args)
    logf = open(os.path.join(programs.logs, f"{name}.log"), "ab")
    try:
        r = subprocess.run(argv, env=desktop.base_env(), stdout=subprocess.PIPE, stderr=logf, text=True,
                           timeout=timeout + 10, cwd=desktop.home)
    finally:
        logf.close()
    fields = r.stdout.split()
    if len(fields) != 3:
        raise BenchError(f"mapwait gave no answer for {name}: {r.stdout!r}")
    pid, ms, cpu = int(fields[0]), float(fields[1]), float(fields[2])
    if r.returncode != 0 or ms < 0:
        end_process(pid)
        raise BenchError(f"{name} mapped no window (see {programs.logs}/{name}.log)")
    return pid, ms, cpu


class LaunchedProgram:
    """A program that mapwait started and this process inherited as subreaper, with what the tests' player
    window asks of a program: its pid, whether it runs, its exit code and its output."""

    def __init__(self, pid, log_path):
        self.pid, self.log_path = pid, log_path
        self.returncode = None

    def running(self):
        if self.returncode is not None:
            return False
        try:
            done, status = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:  # reaped elsewhere, or not (yet) ours
            return os.path.exists(f"/proc/{self.pid}")
        if done == self.pid:
            self.returncode = os.waitstatus_to_exitcode(status)
            return False
        return True

    def process_ids(self):
        return process_tree(self.pid)

    def log(self):
        with contextlib.suppress(OSError), open(self.log_path, errors="replace") as f:
            return f.read()
        return ""


# -- fixtures -----------------------------------------------------------------------------------------------

def make_fixtures(data):
    os.makedirs(data, exist_ok=True)
    music = os.path.join(data, "music-128k.mp3")
    tone = os.path.join(data, "tone-440.mp3")
    hour = os.path.join(data, "hour-vbr-noxing.mp3")
    if not os.path.exists(music):
        # 60 s that the decoder cannot shortcut: a sweep, pink noise and a tone, CBR 128 kbit/s.
        subprocess.run(f"sox -n -r 44100 -c 2 -b 16 -t wav - synth 20 sine 100-3000 : synth 20 pinknoise "
                       f"vol 0.4 : synth 20 sine 440 sine 660 vol 0.5 2>/dev/null | lame --quiet -b 128 - "
                       f"'{music}.part' && mv '{music}.part' '{music}'", shell=True, check=True)
    if not os.path.exists(tone):
        subprocess.run(f"sox -n -r 44100 -c 2 -b 16 -t wav - synth 30 sine 440 vol 0.5 2>/dev/null | "
                       f"lame --quiet -b 128 - '{tone}.part' && mv '{tone}.part' '{tone}'", shell=True, check=True)
    if not os.path.exists(hour):
        log("making the one-hour VBR file without a Xing header (once, about a minute) ...")
        piece = os.path.join(data, "piece.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", piece, "synth", "20", "sine",
                        "100-3000", ":", "synth", "20", "pinknoise", "vol", "0.3", ":", "synth", "20", "sine",
                        "440", "vol", "0.5"], check=True)
        subprocess.run(f"sox '{piece}' -t wav - repeat 59 2>/dev/null | lame --quiet -V 2 -t - '{hour}.part' "
                       f"&& mv '{hour}.part' '{hour}'", shell=True, check=True)
        os.unlink(piece)
    return music, tone, hour


def chinese_named(music):
    """The same music under a Chinese name, so that a peer's window draws Chinese glyphs as the player's
    does (the CJK font's pages are a few MB of either's memory)."""
    copy = os.path.join(os.path.dirname(music), "木青之歌-测试.mp3")
    if not os.path.exists(copy):
        shutil.copyfile(music, copy)
    return copy


def sound_server_sample(desktop, seconds):
    """The sound server's CPU and wake-ups over `seconds`."""
    s = Sample(desktop._sound_server.pid)
    time.sleep(seconds)
    return s.finish()


# -- the measurements -----------------------------------------------------------------------------------------

def startup_rounds(names, rounds, memory_rounds, launch, read_memory, order, warmed_up=None):
    """Starts each program once, not counted (page cache, font cache, first-run configuration), then in
    `rounds` rounds, each in the order order(r) gives: launch(name) -> (pid, ms to its window mapped, CPU ms
    until then), and in the first memory_rounds rounds read_memory(pid) 3 s after start. Returns the lists
    {name: [...]} of times, CPU times and memory readings. warmed_up(name, pid) sees each uncounted start."""
    times = {n: [] for n in names}
    cpu = {n: [] for n in names}
    memory = {n: [] for n in names}
    for n in names:
        pid, _, _ = launch(n)
        if warmed_up:
            warmed_up(n, pid)
        time.sleep(1.0)
        end_process(pid)
    for r in range(rounds):
        for n in order(r):
            start = time.monotonic()
            pid, ms, cpu_ms = launch(n)
            times[n].append(ms)
            cpu[n].append(cpu_ms)
            if r < memory_rounds:
                time.sleep(max(0.0, 3.0 - (time.monotonic() - start)))
                memory[n].append(read_memory(pid))
            else:
                time.sleep(0.2)
            end_process(pid)
            reap_orphans()
        log(f"start-up round {r + 1}/{rounds}: " + ", ".join(f"{n} {times[n][-1]:.0f} ms" for n in names))
    return times, cpu, memory


def measure_startup(desktop, programs, rounds, memory_rounds):
    names = ["floor", "floor-text", "player", "audacious", "qmmp"]
    times, cpu, memory = startup_rounds(
        names, rounds, memory_rounds, lambda n: launch(desktop, programs, n), memory_kib,
        lambda r: names[r % len(names):] + names[:r % len(names)])
    result = {}
    for n in names:
        result[n] = {
            "startup_ms": statistics.median(times[n]),
            "startup_cpu_ms": statistics.median(cpu[n]),
            **median_memory(memory[n]),
        }
    return result


def wait_playing(desktop, pid, what):
    wait_until(lambda: pid in sink_input_pids(desktop), 15, f"{what} to play on the sound server")


def start_mpg123(desktop, programs, music):
    """mpg123 playing music in a loop: the floor of decoding plus output to the same sound server."""
    logf = open(os.path.join(programs.logs, "mpg123.log"), "ab")
    proc = subprocess.Popen(["mpg123", "-q", "-o", "pulse", "--loop", "-1", music], env=desktop.base_env(),
                            stdout=logf, stderr=logf, start_new_session=True, cwd=desktop.home)
    logf.close()
    return proc


def measure_playing(desktop, programs, music, seconds, peers=("audacious", "qmmp", "audacious-cjk")):
    """CPU and memory of the peers while playing music-128k.mp3 for `seconds`, one after the other;
    "audacious-cjk" is Audacious playing the same file under a Chinese name."""
    results = {}
    for peer in peers:
        program = "audacious" if peer == "audacious-cjk" else peer
        track = chinese_named(music) if peer == "audacious-cjk" else music
        pid, _, _ = launch(desktop, programs, program, [track])
        try:
            wait_playing(desktop, pid, peer)
            time.sleep(1.0)
            s = Sample(pid)
            time.sleep(seconds)
            results[peer] = s.finish()
            results[peer].update(memory_kib(pid))
            results[peer]["private_by_mapping"] = private_by_mapping(pid)
        finally:
            end_process(pid)
            reap_orphans()
        log(f"{peer} playing: {results[peer]['cpu_pct']:.2f} % CPU")
    return results


def measure_player_session(desktop, programs, music, seconds, idle_seconds):
    """The player driven as a user would: open the track, click it, measure while playing; 停止 and
    measure; hide into the tray and measure."""
    out = {}
    pid, _, _ = launch(desktop, programs, "player")
    try:
        win = PlayerWindow(desktop, LaunchedProgram(pid, os.path.join(programs.logs, "player.log")))
        log(f"player window 0x{win.id:x}, menu bar {win.menu_height} px")
        time.sleep(1.0)
        s = Sample(pid)
        time.sleep(idle_seconds)
        out["fresh"] = s.finish()
        win.add_through_dialog(music)
        # The file name field's completion popup, should it stay up, would swallow the click on the item;
        # Escape closes it and does nothing to the window.
        desktop.key("Escape")
        win.click_control("列表框1", dx=30, dy=9)  # the first item
        wait_playing(desktop, pid, "the player")
        # mpg123 plays the same file at the same time, measured over the same window: the machine's
        # moments of slowness (seen to double both figures from one minute to the next on a shared host)
        # then weigh on the player and its reference alike.
        reference = start_mpg123(desktop, programs, music)
        try:
            wait_playing(desktop, reference.pid, "mpg123")
            time.sleep(1.0)
            s, r = Sample(pid), Sample(reference.pid)
            # CPU is also taken in windows of 5 s, and the least of each kept: the host's slow moments (seen
            # to triple both figures for a window or two) then weigh on neither.
            windows = []
            for _ in range(max(1, round(seconds / CPU_WINDOW_SECONDS))):
                ws, wr = Sample(pid), Sample(reference.pid)
                time.sleep(seconds / max(1, round(seconds / CPU_WINDOW_SECONDS)))
                windows.append((ws.finish()["cpu_pct"], wr.finish()["cpu_pct"]))
            out["playing"], out["mpg123"] = s.finish(), r.finish()
            for i, sample in enumerate((out["playing"], out["mpg123"])):
                sample["cpu_windows"] = [w[i] for w in windows]
                sample["cpu_least_pct"] = min(sample["cpu_windows"])
            out["mpg123"].update(memory_kib(reference.pid))
        finally:
            end_process(reference.pid)
        # The sound server's share, each program playing alone (mpg123's below, after 停止).
        time.sleep(1.0)
        out["server_player"] = sound_server_sample(desktop, SERVER_SECONDS)
        out["playing"].update(memory_kib(pid))
        out["playing"]["private_by_mapping"] = private_by_mapping(pid)
        out["playing"]["qt6_elsewhere"] = processes_sharing(pid, "libQt6Core.so")
        for name, sample in (("player", out["playing"]), ("mpg123", out["mpg123"])):
            log(f"{name} playing: {sample['cpu_pct']:.2f} % CPU ({cpu_by_thread(sample)}); "
                f"wake-ups/s by thread: {wakeups_by_thread(sample)}")
        win.click_control(STOP)
        wait_until(lambda: pid not in sink_input_pids(desktop), 5, "the player to stop")
        time.sleep(1.0)
        s = Sample(pid)
        time.sleep(idle_seconds)
        out["stopped"] = s.finish()
        win.click_control(TRAY)
        wait_until(lambda: not win.window.viewable(), 5, "the player to hide into the tray")
        time.sleep(1.0)
        s = Sample(pid)
        time.sleep(idle_seconds)
        out["tray"] = s.finish()
        log("player stopped: {:.2f} wake-ups/s, in the tray: {:.2f} wake-ups/s".format(
            out["stopped"]["wakeups"], out["tray"]["wakeups"]))
        reference = start_mpg123(desktop, programs, music)
        try:
            wait_playing(desktop, reference.pid, "mpg123")
            time.sleep(1.0)
            out["server_mpg123"] = sound_server_sample(desktop, SERVER_SECONDS)
        finally:
            end_process(reference.pid)
        log("sound server: {:.2f} % CPU under the player, {:.2f} % under mpg123".format(
            out["server_player"]["cpu_pct"], out["server_mpg123"]["cpu_pct"]))
    finally:
        end_process(pid)
        reap_orphans()
    return out


def measure_idle_references(desktop, programs, idle_seconds):
    """The floor and the peers at rest (started without a file), side by side over the same window."""
    pids = {}
    try:
        for n in ("floor", "audacious", "qmmp"):
            pids[n], _, _ = launch(desktop, programs, n)
        time.sleep(2.0)
        samples = {n: Sample(pid) for n, pid in pids.items()}
        time.sleep(idle_seconds)
        return {n: s.finish() for n, s in samples.items()}
    finally:
        for pid in pids.values():
            end_process(pid)
        reap_orphans()


# -- slow storage ---------------------------------------------------------------------------------------------

SLOW_RATE = 5_000_000  # bytes a second: a NAS over Wi-Fi, a USB 2 stick


def slow_share(build, data, hour):
    """tests/slowread built for the host, and a folder holding the one-hour file whose reads it slows."""
    library = build_slowread(os.path.join(build, "bench"))
    share = os.path.join(data, "slow-share")
    os.makedirs(share, exist_ok=True)
    slow_hour = os.path.join(share, os.path.basename(hour))
    if not os.path.exists(slow_hour):
        os.link(hour, slow_hour)
    env = {"LD_PRELOAD": library, "MUQING_SLOWREAD_DIR": share, "MUQING_SLOWREAD_RATE": str(SLOW_RATE)}
    return env, slow_hour


def measure_slow_storage(build, data, hour, logs, exact_seconds):
    """The one-hour file on storage of 5 MB/s, added through the dialog and clicked, on a desktop of its own
    whose screen reader asks the window for the slider's maximum every 20 ms: how long the window takes to
    answer (the questions are answered on its thread), when the first sound comes, when the exact length
    shows. The screen reader's bridge would weigh on the other figures, hence a desktop apart."""
    env, slow_hour = slow_share(build, data, hour)
    with Desktop(sound=True, accessibility=True, artifacts=logs, name="slow-storage-desktop") as desktop:
        reader, recorder = ScreenReader(desktop), Recorder(desktop)
        try:
            program = desktop.start_program(os.path.join(build, "muqing-player"), name="player-slow-storage",
                                            extra_env=env)
            window = PlayerWindow(desktop, program)
            window.window.activate()
            player = AccessiblePlayer(program, window, reader.application(program.pid))
            player.add_through_dialog(slow_hour)
            time.sleep(1.0)
            answers = []

            def maximum():
                asked = time.monotonic()
                value = player.maximum()
                answers.append(time.monotonic() - asked)
                return value

            start = recorder.frames()
            desktop.click_at(*player.items()[0].centre())
            clicked = time.monotonic()
            estimate = maximum()
            exact_at = None
            while exact_at is None and time.monotonic() < clicked + 120:
                if maximum() == exact_seconds:
                    exact_at = time.monotonic() - clicked
                time.sleep(0.02)
            if exact_at is None:
                raise BenchError(f"the exact length {exact_seconds} s did not show within 120 s")
            heard = [i for i, w in enumerate(sound_windows(recorder.samples(start, start + 5 * 44100), 0.01))
                     if rms(w) > 300]
            sounded = heard[0] * 10.0 if heard else float("nan")
            program.stop()
        finally:
            recorder.stop()
    return {"answer_ms": max(answers) * 1000, "answer_median_ms": statistics.median(answers) * 1000,
            "questions": len(answers), "sound_ms": sounded, "exact_s": exact_at,
            "read_s": os.path.getsize(slow_hour) / SLOW_RATE, "estimate": estimate, "exact": exact_seconds}


JOIN_ROUNDS = 3


def join_rounds(desktop, starters, folder, logs, start_timeout, rounds=JOIN_ROUNDS):
    """The sine cut in two (tests/e2e/track_join.py) played by each program of starters ({name: start(files) ->
    the pid of a process group that plays them}), in `rounds` rounds whose order turns, each program ended
    before the next starts. The sink's monitor is recorded from before each start and the join measured: silent
    samples, the largest step against the sine's own, the quietest 5-ms frame. Returns {name: [SineJoin of each
    round]}; the recordings are kept in logs."""
    pair = track_join.make_pair(folder, track_join.SINE)
    names = list(starters)
    results = {name: [] for name in names}
    recorder = Recorder(desktop)
    try:
        for r in range(rounds):
            for name in names[r % len(names):] + names[:r % len(names)]:
                since = track_join.silent_from(recorder)
                pid = starters[name](pair)
                try:
                    track_join.record_pair(recorder, track_join.SINE, since, start_timeout)
                finally:
                    end_process(pid)
                    reap_orphans()
                recorder.save_wav(os.path.join(logs, f"join-{name}-{r + 1}.wav"), since)
                results[name].append(track_join.measure_sine_join(recorder.samples(since)))
                log(f"join, round {r + 1}, {name}: {results[name][-1]}")
    finally:
        recorder.stop()
    return results


def start_mpg123_pair(desktop, logs, files):
    """mpg123 -o pulse playing files one after the other (it joins them without a gap); returns its pid."""
    with open(os.path.join(logs, "mpg123-join.log"), "ab") as logf:
        proc = subprocess.Popen(track_join.reference_player(files), env=desktop.base_env(), stdout=logf, stderr=logf,
                                start_new_session=True)
    return proc.pid


def measure_join(data, programs, logs):
    """The join of the player, of mpg123 and of Audacious, each given the two files on its command line, on a
    desktop of its own whose sound server copies every client's sound, as the tests' does (with shared memory
    it may abort when a stream closes while the recorder still holds its blocks)."""
    folder = os.path.join(data, "join")
    os.makedirs(folder, exist_ok=True)
    with Desktop(sound=True, artifacts=logs, name="join-desktop") as desktop:
        for name in HOME_FOLDERS:
            os.makedirs(os.path.join(desktop.home, name), exist_ok=True)
        # Audacious probes its plugins at its first start in a new home: once, not measured.
        pid, _, _ = launch(desktop, programs, "audacious")
        end_process(pid)
        starters = {
            "player": lambda files: launch(desktop, programs, "player", files)[0],
            "mpg123": lambda files: start_mpg123_pair(desktop, logs, files),
            "audacious": lambda files: launch(desktop, programs, "audacious", files)[0],
        }
        return join_rounds(desktop, starters, folder, logs, start_timeout=15)


def add_join_rows(table, joins, references):
    """The join's rows: the most silent samples and the largest step of the rounds, the player against each
    reference ({name in joins: label})."""
    def most(name, key):
        return max(getattr(j, key) for j in joins[name])

    what = ("Join of two tracks cut from one 441 Hz sine at a zero crossing (2.5 s + 3 s, LAME CBR 128 kbit/s with "
            "its Info tag), both on the command line")
    for name, label in references.items():
        table.add(f"{what}: silent samples at the join, the most of {len(joins[name])} rounds, vs {label}",
                  most("player", "gap"), most(name, "gap"), "0 samples", lambda p, r: p == 0)
        table.add(f"Join: the largest sample-to-sample step across it, × the sine's own largest, the most of "
                  f"{len(joins[name])} rounds, vs {label}", most("player", "step_ratio"), most(name, "step_ratio"),
                  f"≤ {track_join.STEP_LIMIT:g} × and ≤ {label}'s", lambda p, r: p <= track_join.STEP_LIMIT and
                  p <= r + 0.02, fmt="{:.2f}")


def join_note(joins):
    return "The join, each round (silent samples, largest step × the sine's, quietest 5-ms frame): " + "; ".join(
        f"{name} " + ", ".join(f"{j.gap} / {j.step_ratio:.2f} / {j.level_ratio:.0%}" for j in joins[name])
        for name in joins) + "."


def run_tool(argv, env=None):
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=180)
    if r.returncode != 0:
        raise BenchError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()}")
    return {k: float(v) for k, v in (line.split() for line in r.stdout.splitlines() if line.strip())}


# -- the table ------------------------------------------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = []
        self.misses = []

    def add(self, what, player, reference, goal=None, limit=None, fmt="{:.0f}", ratio=True):
        if isinstance(player, str):
            p = player
        else:
            p = fmt.format(player)
        r = reference if isinstance(reference, str) else fmt.format(reference)
        q = "-"
        verdict = ""
        if ratio and not isinstance(player, str) and not isinstance(reference, str):
            if reference > 0:
                q = f"{player / reference:.2f}"
            elif player == 0:
                q = "1.00"
            else:
                q = "inf"
        if limit is not None:
            ok = limit(player, reference)
            verdict = " ✓" if ok else " ✗ missed"
            if not ok:
                self.misses.append(what)
        self.rows.append((what, p, r, q, (goal or "-") + verdict))

    def markdown(self):
        head = ("measured", "player", "reference", "ratio", "goal")
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join(["---"] * len(head)) + "|"]
        for row in self.rows:
            lines.append("| " + " | ".join(row) + " |")
        return "\n".join(lines)


def within(factor):
    return lambda p, r: r > 0 and p <= factor * r


def playing_memory_note(player, audacious):
    """Where the private memory while playing goes, and what it owes to the rest of the machine."""
    def parts(sample):
        return ", ".join(f"{name} {kib}" for name, kib in sample["private_by_mapping"])
    elsewhere = player["qt6_elsewhere"]
    if elsewhere:
        names = ", ".join(sorted(set(elsewhere.values())))
        count = f"{len(elsewhere)} other process" + ("es" if len(elsewhere) > 1 else "")
        shared = (f"{count} on the machine mapped the same Qt 6 ({names}): the Qt 6 pages "
                  f"they touched too counted as shared, and the player's private memory is lower than alone")
    else:
        shared = "no other process on the machine mapped Qt 6: all the player's Qt 6 pages counted as private"
    return (f"Private memory while playing by mapping (KiB), the largest: the player {parts(player)}; Audacious "
            f"(Chinese name) {parts(audacious)}. While the player's memory was read, {shared}.")


def add_playing_memory_rows(table, player, peers, aud, qmmp):
    """Memory while playing: the player, a file added through the dialog and clicked, against the peers playing
    the same file. The goal is on private memory (Private_Clean + Private_Dirty: what the player itself costs,
    whatever else runs), against Audacious playing the file under a Chinese name, so that both windows draw
    Chinese glyphs. RSS counts whole every page of the libraries and the font that the process maps, PSS shares
    them among whatever else maps them on this desktop (bench/README.md): both stay beside it to inform."""
    what = "Memory while playing, a file added through the dialog"
    cjk = f"{aud} playing it under a Chinese name (both windows draw Chinese glyphs)"
    table.add(f"{what}, private: Private_Clean + Private_Dirty (KiB) vs {cjk}", player["private_kib"],
              peers["audacious-cjk"]["private_kib"], "≤ 0.5 × Audacious", within(0.5))
    for unit, key in (("private, Private_Dirty alone: the pages written", "dirty_kib"), ("RSS", "rss_kib"),
                      ("PSS", "pss_kib")):
        table.add(f"{what}, {unit} (KiB) vs {cjk}", player[key], peers["audacious-cjk"][key], "- (informative)")
    for unit, key in (("private", "private_kib"), ("RSS", "rss_kib"), ("PSS", "pss_kib")):
        table.add(f"Memory while playing, {unit} vs {aud} playing (a Latin name: Audacious draws no Chinese)",
                  player[key], peers["audacious"][key], "- (informative)")
        table.add(f"Memory while playing, {unit} vs {qmmp} playing", player[key], peers["qmmp"][key])


def version_of(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], stdout=subprocess.PIPE, text=True)
    return r.stdout.strip().split("-")[0] or "?"


def write_results(path, table, began, software="", note=""):
    """Prints the table under a line that says when, on what and how long, adds the note and the misses, and
    writes the same text to path."""
    cpu = "?"
    with contextlib.suppress(OSError):
        with open("/proc/cpuinfo") as f:
            m = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
            cpu = m.group(1).strip() if m else cpu
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    system = platform.freedesktop_os_release().get("PRETTY_NAME", "Linux")
    header = (f"Taken {stamp} on {os.cpu_count()} × {cpu} (nproc {len(os.sched_getaffinity(0))}), "
              f"{system}{', ' + software if software else ''}, load average "
              f"{os.getloadavg()[0]:.2f} at the end; run took {time.monotonic() - began:.0f} s.")
    text = header + "\n\n" + table.markdown() + "\n"
    if note:
        text += "\n" + note + "\n"
    if table.misses:
        text += "\nMissed: " + "; ".join(table.misses) + "\n"
    with open(path, "w") as f:
        f.write(text)
    print(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--memory-rounds", type=int, default=3)
    ap.add_argument("--play-seconds", type=float, default=30)
    ap.add_argument("--idle-seconds", type=float, default=10)
    ap.add_argument("--only", choices=("memory-playing", "join"),
                    help="memory-playing: the rows of memory while playing alone (the player's session and the "
                         "peers playing, about three minutes); join: the rows of the join between two tracks "
                         "(about a minute)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    data = os.path.join(build, "bench-data")
    logs = os.path.join(build, "bench-logs")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    programs = Programs(build, data, logs)
    become_subreaper()
    began = time.monotonic()
    table = Table()
    end_on_termination()
    if args.only == "join":
        joins = measure_join(data, programs, logs)
        aud = f"Audacious {version_of('audacious')}"
        add_join_rows(table, joins, {"mpg123": "mpg123 -o pulse", "audacious": aud})
        write_results(os.path.join(build, "bench-results.md"), table, began, note=join_note(joins))
        return 0
    music, tone, hour = make_fixtures(data)
    began = time.monotonic()
    desktop = start_desktop(logs)
    if args.only == "memory-playing":
        try:
            # Each program started once first, as the start-up rounds do in a whole run: Audacious probes all
            # its plugins at its first start in a new home (twice its memory), Qt and fontconfig fill caches.
            startup_rounds(["player", "audacious", "qmmp"], 0, 0, lambda n: launch(desktop, programs, n), memory_kib,
                           lambda r: [])
            session = measure_player_session(desktop, programs, music, args.play_seconds, args.idle_seconds)
            playing = measure_playing(desktop, programs, music, args.play_seconds)
        finally:
            desktop.close()
            reap_orphans()
        add_playing_memory_rows(table, session["playing"], playing, f"Audacious {version_of('audacious')}",
                                f"Qmmp {version_of('qmmp')}")
        write_results(os.path.join(build, "bench-results.md"), table, began,
                      note=playing_memory_note(session["playing"], playing["audacious-cjk"]))
        return 0
    try:
        env = desktop.base_env()

        # 7. The playlist at scale (offscreen; needs no desktop, but is cheap, so it goes first).
        pl = run_tool([os.path.join(build, "bench", "bench-playlist"), "10000", "5"],
                      env=dict(env, QT_QPA_PLATFORM="offscreen"))
        log(f"playlist: delete {pl['delete_ms']:.1f} ms, with repaint {pl['delete_paint_ms']:.1f} ms")

        # 5. Open and length of the one-hour VBR file.
        ol = run_tool([os.path.join(build, "bench", "bench-open-length"), hour, "9"])
        log(f"open+length: player {ol['player_ms']:.1f} ms, bare {ol['bare_ms']:.1f} ms")

        # 6. Latency on the null sink.
        lat = run_tool([os.path.join(build, "bench", "bench-latency"), tone, str(LATENCY_RUNS)], env=env)
        log(f"latency: first play {lat['first_play_ms']:.0f} ms, play {lat['play_ms']:.0f} ms, "
            f"stop {lat['stop_ms']:.0f} ms, mpg123 {lat['mpg123_start_ms']:.0f} ms "
            f"(first {lat['mpg123_first_ms']:.0f} ms)")

        # 1 and 2. Start-up and memory at rest.
        st = measure_startup(desktop, programs, args.rounds, args.memory_rounds)

        # 2, 3 and 4. The player driven through a session; mpg123 and the peers playing; references at rest.
        session = measure_player_session(desktop, programs, music, args.play_seconds, args.idle_seconds)
        playing = measure_playing(desktop, programs, music, args.play_seconds)
        playing["mpg123"] = session["mpg123"]
        idle = measure_idle_references(desktop, programs, args.idle_seconds)
    finally:
        desktop.close()
        reap_orphans()
    # 8. Slow storage, on a desktop of its own.
    slow = measure_slow_storage(build, data, hour, logs, round(ol["player_seconds"]))
    log(f"slow storage: longest answer {slow['answer_ms']:.1f} ms, first sound {slow['sound_ms']:.0f} ms, "
        f"exact length after {slow['exact_s']:.2f} s (the read alone {slow['read_s']:.2f} s)")
    # 9. The join between two tracks, on a desktop of its own.
    joins = measure_join(data, programs, logs)

    aud = f"Audacious {version_of('audacious')}"
    qmmp = f"Qmmp {version_of('qmmp')}"
    n = args.rounds
    # 1. Start-up, against the floor that draws the same Chinese text as the player; the empty floor beside it.
    text_floor = "Qt floor with the player's Chinese text"
    table.add(f"Start-up, exec to window mapped (ms, median of {n}) vs {text_floor}", st["player"]["startup_ms"],
              st["floor-text"]["startup_ms"], "≤ 1.1 × floor", within(1.1))
    table.add(f"Start-up vs the empty Qt floor (informative)", st["player"]["startup_ms"],
              st["floor"]["startup_ms"], "- (informative)")
    table.add(f"Start-up, {text_floor} vs the empty Qt floor (informative: what the text costs)",
              st["floor-text"]["startup_ms"], st["floor"]["startup_ms"], "- (informative)")
    for key, label in (("audacious", aud), ("qmmp", qmmp)):
        table.add(f"Start-up vs {label}", st["player"]["startup_ms"], st[key]["startup_ms"])
    table.add(f"CPU time of all threads until the window mapped (ms, median of {n}) vs {text_floor}",
              st["player"]["startup_cpu_ms"], st["floor-text"]["startup_cpu_ms"])
    for key, label in (("audacious", aud), ("qmmp", qmmp)):
        table.add(f"CPU time until mapped vs {label}", st["player"]["startup_cpu_ms"], st[key]["startup_cpu_ms"])
    # 2. Memory: at rest against the floor with the text, playing against the lightest peer playing.
    table.add(f"Memory 3 s after start, RSS (KiB) vs {text_floor}", st["player"]["rss_kib"],
              st["floor-text"]["rss_kib"], "≤ 1.1 × floor", within(1.1))
    table.add(f"Memory 3 s after start, PSS (KiB) vs {text_floor} (informative)", st["player"]["pss_kib"],
              st["floor-text"]["pss_kib"], "- (informative)")
    table.add("Memory 3 s after start, RSS vs the empty Qt floor (informative)", st["player"]["rss_kib"],
              st["floor"]["rss_kib"], "- (informative)")
    table.add(f"Memory 3 s after start, RSS, {text_floor} vs the empty Qt floor (informative)",
              st["floor-text"]["rss_kib"], st["floor"]["rss_kib"], "- (informative)")
    for unit, key in (("RSS", "rss_kib"), ("PSS", "pss_kib")):
        for peer, label in (("audacious", aud), ("qmmp", qmmp)):
            table.add(f"Memory 3 s after start, {unit} vs {label}", st["player"][key], st[peer][key])
    add_playing_memory_rows(table, session["playing"], playing, aud, qmmp)
    # 3. CPU while playing.
    secs = f"{args.play_seconds:g} s"
    windows = len(session["playing"]["cpu_windows"])
    table.add(f"CPU playing 128 kbit/s to the null sink, both playing side by side, the least of {windows} "
              f"windows of {args.play_seconds / windows:g} s (%) vs mpg123 -o pulse",
              session["playing"]["cpu_least_pct"], playing["mpg123"]["cpu_least_pct"], "≤ 0.7 × mpg123",
              within(0.7), fmt="{:.2f}")
    table.add(f"The sound server's CPU, each playing alone, {SERVER_SECONDS} s (%): under the player vs under "
              f"mpg123 -o pulse", session["server_player"]["cpu_pct"], session["server_mpg123"]["cpu_pct"],
              "≤ 1 × mpg123's", within(1.0), fmt="{:.2f}")
    table.add(f"The sound server's wake-ups/s, each playing alone: under the player vs under mpg123 -o pulse "
              f"(informative)", session["server_player"]["wakeups"], session["server_mpg123"]["wakeups"],
              "- (informative)", fmt="{:.0f}")
    table.add(f"CPU playing over the whole {secs} (%) vs mpg123 -o pulse (informative)",
              session["playing"]["cpu_pct"], playing["mpg123"]["cpu_pct"], "- (informative)", fmt="{:.2f}")
    for peer, label in (("audacious", aud), ("qmmp", qmmp)):
        table.add(f"CPU playing (%) vs {label}", session["playing"]["cpu_pct"], playing[peer]["cpu_pct"],
                  fmt="{:.2f}")
    table.add(f"Wake-ups/s playing vs mpg123 -o pulse", session["playing"]["wakeups"],
              playing["mpg123"]["wakeups"], "≤ 0.5 × mpg123", within(0.5), fmt="{:.0f}")
    # 4. At rest.
    isecs = f"{args.idle_seconds:g} s"
    table.add(f"Wake-ups/s stopped (after play + 停止), {isecs}, vs Qt floor", session["stopped"]["wakeups"],
              idle["floor"]["wakeups"], "none (≤ floor)", lambda p, r: p <= max(r, 0.1) + 0.1, fmt="{:.1f}")
    table.add(f"Wake-ups/s hidden in the tray, nothing playing, vs Qt floor", session["tray"]["wakeups"],
              idle["floor"]["wakeups"], "none (≤ floor)", lambda p, r: p <= max(r, 0.1) + 0.1, fmt="{:.1f}")
    table.add(f"Wake-ups/s just started (no track) vs Qt floor", session["fresh"]["wakeups"],
              idle["floor"]["wakeups"], fmt="{:.1f}")
    for peer, label in (("audacious", aud), ("qmmp", qmmp)):
        table.add(f"Wake-ups/s stopped vs {label} at rest", session["stopped"]["wakeups"],
                  idle[peer]["wakeups"], fmt="{:.1f}")
    table.add(f"CPU stopped (%) vs Qt floor", session["stopped"]["cpu_pct"], idle["floor"]["cpu_pct"],
              "none", lambda p, r: p <= r + 0.05, fmt="{:.2f}")
    table.add(f"CPU hidden in the tray (%) vs Qt floor", session["tray"]["cpu_pct"], idle["floor"]["cpu_pct"],
              "none", lambda p, r: p <= r + 0.05, fmt="{:.2f}")
    # 5. Open and length.
    hour_len = f"{ol['player_seconds']:.0f} s / {ol['bare_seconds']:.1f} s"
    table.add(f"Open + length, 1 h VBR without Xing (ms, median of 9) vs bare mpg123_open+scan",
              ol["player_ms"], ol["bare_ms"], "≤ 1.2 × bare", within(1.2), fmt="{:.1f}")
    table.add("Length found, player / bare libmpg123", hour_len, "3600 s", ratio=False)
    # 6. Latency.
    table.add(f"Latency, play(-1) to first sound on the null sink (ms, median of {LATENCY_RUNS - 1})", lat["play_ms"], "-",
              fmt="{:.0f}", ratio=False)
    table.add("Latency, the first play in the process (opens the output module, connects) (ms); "
              "reference: mpg123 -o pulse from exec to first sound", lat["first_play_ms"],
              lat["mpg123_start_ms"], fmt="{:.0f}", ratio=False)
    table.add(f"Latency, stop() to silence on the null sink (ms, median of {LATENCY_RUNS})", lat["stop_ms"], "-",
              fmt="{:.0f}", ratio=False)
    table.add(f"Latency, stop() to silence, the slowest of {LATENCY_RUNS} stops spread over a write cycle (ms)",
              lat["stop_max_ms"], "20", "≤ 20 ms", lambda p, r: p <= 20, fmt="{:.0f}", ratio=False)
    # 8. Slow storage.
    table.add(f"Slow storage (5 MB/s), 1 h VBR without Xing: the longest answer of the window while the track "
              f"loads (ms, {slow['questions']} questions of a screen reader, its own round trip included; median "
              f"{slow['answer_median_ms']:.1f})", slow["answer_ms"], "50", "≤ 50 ms", lambda p, r: p <= 50,
              fmt="{:.1f}", ratio=False)
    table.add("Slow storage: click on the item to first sound on the null sink (ms)", slow["sound_ms"], "300",
              "≤ 300 ms", lambda p, r: p <= 300, fmt="{:.0f}", ratio=False)
    table.add(f"Slow storage: click to the exact length on the slider (s; estimate {slow['estimate']:.0f} s, "
              f"exact {slow['exact']:.0f} s) vs the file's read alone at 5 MB/s", slow["exact_s"], slow["read_s"],
              "≤ 1.1 × read", within(1.1), fmt="{:.2f}")
    # 7. The playlist.
    table.add("Playlist: delete the first of 10,000 entries (ms, handler alone)", pl["delete_ms"], "16.7",
              "≤ 1 frame (16 ms)", lambda p, r: p <= 16, fmt="{:.1f}", ratio=False)
    table.add("Playlist: the same deletion with the list's layout and repaint (ms)", pl["delete_paint_ms"], "16.7",
              "≤ 1 frame (16 ms)", lambda p, r: p <= 16, fmt="{:.1f}", ratio=False)
    table.add("Playlist: clear 10,000 entries, with repaint (ms)", pl["clear_paint_ms"], "16.7", fmt="{:.1f}",
              ratio=False)
    table.add("Playlist: add 10,000 entries as 打开 does, with repaint (ms)", pl["add_all_ms"], "-", fmt="{:.0f}",
              ratio=False)
    table.add("Playlist: 1,000 files handed over at once (command line or drop): checked, appended, the first "
              "started, with repaint, lengths excluded (ms)", pl["handover_ms"], "100", "≤ 100 ms",
              lambda p, r: p <= 100, fmt="{:.1f}", ratio=False)

    note = (f"The first stream after the null sink has idled waits for the sink to wake up "
            f"({lat['mpg123_first_ms']:.0f} ms this run); the reference's first run pays for it, so the "
            f"player's first play shows the player's own cost.\n\n"
            f"While playing, by thread: the player's CPU {cpu_by_thread(session['playing'])}, wake-ups/s "
            f"{wakeups_by_thread(session['playing'])}; mpg123's CPU {cpu_by_thread(playing['mpg123'])}, wake-ups/s "
            f"{wakeups_by_thread(playing['mpg123'])}. CPU (%) in each window, the player / mpg123: "
            + ", ".join(f"{p:.2f} / {r:.2f}" for p, r in zip(session["playing"]["cpu_windows"],
                                                            playing["mpg123"]["cpu_windows"])) + ".\n\n"
            + playing_memory_note(session["playing"], playing["audacious-cjk"]))
    # 9. The join.
    add_join_rows(table, joins, {"mpg123": "mpg123 -o pulse", "audacious": aud})
    note += "\n\n" + join_note(joins)
    write_results(os.path.join(build, "bench-results.md"), table, began, note=note)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        log("interrupted")
        sys.exit(130)
