#!/usr/bin/python3
"""Measures the Windows build under Wine against the least a Win32 program with one window costs
(bench/floor/win32_floor.cpp, cross-built beside it), on the end-to-end tests' private desktop (Xvfb, openbox,
trayer, PulseAudio null sink). Called by bench/run-windows after the build. Beside the floor, and only to
inform, the same window with one static control of the player's Chinese captions in the player's font
(bench/floor/win32_floor_text.cpp): what drawing Chinese costs (the CJK font file, FreeType's memory).

Both programs run in one Wine prefix under one wineserver that is started first and kept running
(`wineserver -p`), so neither start pays for the wineserver's, and they take turns round by round. Under
Wine a Windows process is a Linux process (the preloader with the .exe mapped in, the same process id that
`wine` was started as), and the X client that owns its windows: mapwait waits for that process's window as
it does on Linux, and its memory is read from /proc.

Python standard library only, like the test modules it uses.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from bench import (CPU_WINDOW_SECONDS, SLOW_RATE, BenchError, Sample, Table, add_join_rows,  # noqa: E402
                   become_subreaper, cpu_by_thread, end_process, join_note, join_rounds, log, make_fixtures,
                   median_memory, memory_kib, reap_orphans, slow_share, start_mpg123_pair, startup_rounds,
                   wait_playing, wakeups_by_thread, within, write_results)
from desktop import Desktop, end_on_termination, wait_until  # noqa: E402
from sound import Recorder, rms, windows  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))
from player_under_wine import (ID_LISTBOX1_PLAYLIST, TITLE, WinePlayer, add_through_dialog,  # noqa: E402
                               settled_frame, windows_path)

HOUR_SECONDS = 3600  # bench.make_fixtures' one-hour file: a minute of sound, 60 times


class Wine:
    """The programs, the prefix and the environment they run in on the desktop."""

    def __init__(self, desktop, build, logs, player_before=None):
        self.desktop, self.logs = desktop, logs
        self.mapwait = os.path.join(build, "bench", "mapwait")
        self.exes = {
            "floor": os.path.join(build, "floor", "win32-floor.exe"),
            "floor-text": os.path.join(build, "floor", "win32-floor-text.exe"),
            "floor-controls": os.path.join(build, "floor", "win32-floor-controls.exe"),
            "player": os.path.join(build, "release", "ui", "win32", "muqing-player.exe"),
        }
        if player_before:
            self.exes["player-before"] = os.path.abspath(player_before)
        self.prefix = os.path.join(build, "bench", "wineprefix")
        self.env = dict(desktop.base_env(), WINEPREFIX=self.prefix, MUQING_WINEPREFIX=self.prefix,
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=")

    def prepare(self):
        # The tests' prefix set-up: Chinese glyphs behind Wine's interface fonts, folders of its own.
        subprocess.run([os.path.join(ROOT, "tests", "windows", "run-under-wine"), "--prepare"], env=self.env,
                       check=True, timeout=300, stdout=subprocess.DEVNULL)
        self.server = self.desktop.spawn(["wineserver", "-f", "-p"], name="wineserver", env=self.env)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=30)
        self.server.wait(timeout=30)

    def launch(self, name, timeout=60, args=()):
        """Starts the .exe through mapwait; returns (pid, ms from exec to its window mapped, ms its threads
        spent on the CPU until then)."""
        argv = [self.mapwait, "-t", str(timeout), "wine", self.exes[name], *args]
        with open(os.path.join(self.logs, f"{name}.log"), "ab") as logf:
            r = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=logf, text=True,
                               timeout=timeout + 10, cwd=self.desktop.home)
        fields = r.stdout.split()
        if len(fields) != 3:
            raise BenchError(f"mapwait gave no answer for {name}: {r.stdout!r}")
        pid, ms, cpu = int(fields[0]), float(fields[1]), float(fields[2])
        if r.returncode != 0 or ms < 0:
            end_process(pid)
            raise BenchError(f"{name} mapped no window (see {self.logs}/{name}.log)")
        return pid, ms, cpu


def running_exe(pid):
    """The .exe a Wine process runs, as /proc shows it (checks that the measured process is the program)."""
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        args = f.read().split(b"\0")
    return next((os.path.basename(a.decode(errors="replace").replace("\\", "/")) for a in args
                 if a.lower().endswith(b".exe")), "?")


def measure(wine, rounds, memory_rounds):
    names = [n for n in ("floor", "floor-text", "floor-controls", "player", "player-before") if n in wine.exes]
    # The uncounted round also starts the prefix's own processes (explorer, services), which the persistent
    # wineserver keeps.
    times, cpu, memory = startup_rounds(
        names, rounds, memory_rounds, wine.launch, memory_kib, lambda r: names if r % 2 == 0 else names[::-1],
        warmed_up=lambda n, pid: log(f"{n} runs as pid {pid}: {running_exe(pid)}"))
    return {n: {"startup_ms": statistics.median(times[n]),
                "startup_cpu_ms": statistics.median(cpu[n]),
                **median_memory(memory[n])} for n in names}


def measure_playing(wine, music, seconds):
    """The player started with music on its command line (it plays the file at once): CPU and wake-ups of all
    its threads while it plays, over `seconds`, and CPU also in windows of 5 s of which the least is kept (the
    host's slow moments then weigh on no figure); the sound server's CPU over the same time beside it."""
    pid, _, _ = wine.launch("player", args=["Z:" + music.replace("/", "\\")])
    try:
        wait_playing(wine.desktop, pid, "the player")
        time.sleep(2.0)
        server = wine.desktop.sound_server_pid()
        s, a = Sample(pid), Sample(server)
        count = max(1, round(seconds / CPU_WINDOW_SECONDS))
        windows = []
        for _ in range(count):
            w = Sample(pid)
            time.sleep(seconds / count)
            windows.append(w.finish()["cpu_pct"])
        out, out["server"] = s.finish(), a.finish()["cpu_pct"]
        out["cpu_windows"], out["cpu_least_pct"] = windows, min(windows)
        log(f"player playing under Wine: {out['cpu_pct']:.2f} % CPU ({cpu_by_thread(out)}), least of {count} "
            f"windows {out['cpu_least_pct']:.2f} %, the sound server {out['server']:.2f} %; wake-ups/s "
            f"{out['wakeups']:.0f} by thread: {wakeups_by_thread(out)}")
        return out
    finally:
        end_process(pid)


def measure_slow_storage(build, logs):
    """The one-hour file on storage of 5 MB/s (tests/slowread preloaded into Wine), added through the open
    dialog and clicked, on a desktop of its own: the longest time the window takes to answer WM_NULL (asked
    every 20 ms by window_probe.exe), the first sound, and when the slider's maximum becomes exact."""
    data = os.path.join(build, "bench-data")
    _, _, hour = make_fixtures(data)
    env, slow_hour = slow_share(build, data, hour)
    program = os.path.join(build, "release", "ui", "win32", "muqing-player.exe")
    probe = os.path.join(build, "release", "tests", "windows", "window_probe.exe")
    prefix = os.path.join(build, "bench", "wineprefix")
    with Desktop(sound=True, artifacts=logs, name="slow-storage-desktop") as desktop:
        recorder = Recorder(desktop)
        player = WinePlayer(desktop, program, probe, prefix, extra_env=env)
        try:
            settled_frame(wait_until(player.x_window, 120, f"a window titled {TITLE!r}"))
            add_through_dialog(desktop, player, slow_hour)
            state = wait_until(lambda: (st := player.probe())["count"] == 1 and st, 20, "the list to hold the file")
            answers = subprocess.Popen(["wine", probe, "answers", "25"], env=player.probe_env,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            # Reads the slider's maximum every 10 ms and says at once when it is exact.
            exact = subprocess.Popen(["wine", probe, "maximum", str(HOUR_SECONDS), "120"], env=player.probe_env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            time.sleep(1.5)
            left, top, width, _ = state["controls"][ID_LISTBOX1_PLAYLIST]
            start = recorder.frames()
            desktop.click_at(left + width // 2, top + state["item_height"] // 2)
            clicked = time.monotonic()
            estimate = player.probe()["maximum"]
            if not exact.stdout.readline().startswith("maximum"):
                raise BenchError("the exact length did not show on the slider within 120 s")
            exact_at = time.monotonic() - clicked
            exact.wait(10)
            out, _ = answers.communicate(timeout=60)
            words = out.split()
            if len(words) != 4 or words[0] != "answers":
                raise BenchError(f"window_probe gave no answers: {out!r}")
            heard = [i for i, w in enumerate(windows(recorder.samples(start, start + 5 * 44100), 0.01))
                     if rms(w) > 300]
        finally:
            end_process(player.proc.pid)
            recorder.stop()
            reap_orphans()
    return {"answer_ms": float(words[2]), "answer_median_ms": float(words[3]), "questions": int(words[1]),
            "sound_ms": heard[0] * 10.0 if heard else float("nan"), "exact_s": exact_at,
            "read_s": os.path.getsize(slow_hour) / SLOW_RATE, "estimate": estimate}


def measure_join(build, logs):
    """The join of two tracks (bench.join_rounds) by the player under Wine (WASAPI through Wine's PulseAudio
    driver) against the native mpg123 -o pulse on the same sink, each given the two files on its command line,
    on a desktop of its own whose sound server copies every client's sound, as the tests' does."""
    program = os.path.join(build, "release", "ui", "win32", "muqing-player.exe")
    probe = os.path.join(build, "release", "tests", "windows", "window_probe.exe")
    prefix = os.path.join(build, "bench", "wineprefix")
    folder = os.path.join(build, "bench-data", "join")
    os.makedirs(folder, exist_ok=True)
    with Desktop(sound=True, artifacts=logs, name="join-desktop") as desktop:
        # One start not measured: Wine's first start on this desktop (its own services, the prefix's set-up).
        first = WinePlayer(desktop, program, probe, prefix)
        try:
            wait_until(first.x_window, 120, f"a window titled {TITLE!r}")
        finally:
            end_process(first.proc.pid)

        def start_player(files):
            # Half a second of the server for Wine's stream, as in the tests (join_under_wine.py): its own 30 ms
            # underrun on a loaded machine, heard as gaps that are Wine's.
            return WinePlayer(desktop, program, probe, prefix, extra_env={"PULSE_LATENCY_MSEC": "500"},
                              args=[windows_path(f) for f in files]).proc.pid

        return join_rounds(desktop, {"player": start_player,
                                     "mpg123": lambda files: start_mpg123_pair(desktop, logs, files)},
                           folder, logs, start_timeout=60)


def wine_version():
    r = subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return r.stdout.strip() or "Wine ?"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="build-windows: release/, floor/ and bench/ in it")
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--memory-rounds", type=int, default=3)
    ap.add_argument("--play-seconds", type=int, default=30)
    ap.add_argument("--playing-before", help="a bench-playing.json of an earlier run, to compare the figures "
                    "while playing with (written beside bench-results.md on every run)")
    ap.add_argument("--player-before", metavar="EXE", help="another build of muqing-player.exe (for example a "
                    "copy of the .exe before a change), started in the same rounds as the player and the floors")
    ap.add_argument("--startup-only", action="store_true", help="only the rows of start-up and memory at rest: "
                    "nothing played, no slow storage")
    ap.add_argument("--only", choices=("join",), help="join: only the rows of the join between two tracks, the "
                    "player against the native mpg123 (about a minute)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    logs = os.path.join(build, "bench-logs")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    become_subreaper()
    began = time.monotonic()
    end_on_termination()
    if args.only == "join":
        joins = measure_join(build, logs)
        table = Table()
        add_join_rows(table, joins, {"mpg123": "the native mpg123 -o pulse"})
        write_results(os.path.join(build, "bench-results.md"), table, began, software=wine_version(),
                      note=join_note(joins))
        return 0
    desktop = Desktop(tray=True, sound=True, sound_shared_memory=True, artifacts=logs, name="desktop")
    desktop.__enter__()
    try:
        log(f"desktop up on :{desktop.display}; preparing the Wine prefix")
        wine = Wine(desktop, build, logs, args.player_before)
        wine.prepare()
        try:
            st = measure(wine, args.rounds, args.memory_rounds)
            if not args.startup_only:
                music, _, _ = make_fixtures(os.path.join(build, "bench-data"))
                playing = measure_playing(wine, music, args.play_seconds)
        finally:
            wine.stop()
    finally:
        desktop.close()
        reap_orphans()
    if not args.startup_only:
        slow = measure_slow_storage(build, logs)
        log(f"slow storage: longest answer {slow['answer_ms']:.1f} ms, first sound {slow['sound_ms']:.0f} ms, "
            f"exact length after {slow['exact_s']:.2f} s (the read alone {slow['read_s']:.2f} s)")
        joins = measure_join(build, logs)

    n, m = args.rounds, args.memory_rounds
    floor = "the Win32 floor"
    table = Table()
    table.add(f"Start-up under Wine, exec to window mapped (ms, median of {n}) vs {floor}",
              st["player"]["startup_ms"], st["floor"]["startup_ms"], "≤ 1.1 × floor", within(1.1))
    if "player-before" in st:
        before_exe = os.path.basename(args.player_before)
        table.add(f"Start-up under Wine (ms, median of {n}) vs the player's .exe before ({before_exe}), in the same "
                  f"rounds", st["player"]["startup_ms"], st["player-before"]["startup_ms"], "- (informative)")
        table.add(f"Start-up under Wine (ms, median of {n}), the player's .exe before ({before_exe}) vs {floor}",
                  st["player-before"]["startup_ms"], st["floor"]["startup_ms"], "- (informative)")
    table.add(f"Start-up under Wine (ms, median of {n}) vs the Win32 floor with the player's controls, menu and "
              f"Chinese captions", st["player"]["startup_ms"], st["floor-controls"]["startup_ms"],
              "- (informative)")
    table.add(f"CPU time of all threads until the window mapped (ms, median of {n}) vs {floor}",
              st["player"]["startup_cpu_ms"], st["floor"]["startup_cpu_ms"], "- (informative)")
    if "player-before" in st:
        table.add(f"CPU time until the window mapped (ms, median of {n}) vs the player's .exe before ({before_exe})",
                  st["player"]["startup_cpu_ms"], st["player-before"]["startup_cpu_ms"], "- (informative)")
    controls_floor = "the Win32 floor with the player's controls, menu and Chinese captions"
    table.add(f"Private memory 3 s after start, Private_Clean + Private_Dirty of the Wine process "
              f"(KiB, median of {m}) vs {controls_floor}", st["player"]["private_kib"],
              st["floor-controls"]["private_kib"], "≤ 1.2 × floor", within(1.2))
    table.add(f"Private memory 3 s after start (KiB) vs {floor} (the bare window)", st["player"]["private_kib"],
              st["floor"]["private_kib"], "- (informative; was ≤ 1.3 × floor)")
    table.add(f"Private memory 3 s after start (KiB), {controls_floor} vs {floor} (what the controls cost)",
              st["floor-controls"]["private_kib"], st["floor"]["private_kib"], "- (informative)")
    text_floor = "the Win32 floor with the player's Chinese text"
    table.add(f"Private memory 3 s after start (KiB) vs {text_floor}", st["player"]["private_kib"],
              st["floor-text"]["private_kib"], "- (informative)")
    table.add(f"Private memory 3 s after start (KiB), {text_floor} vs {floor} (what the text costs)",
              st["floor-text"]["private_kib"], st["floor"]["private_kib"], "- (informative)")
    table.add(f"Private memory 3 s after start, Private_Dirty alone (KiB) vs {floor}", st["player"]["dirty_kib"],
              st["floor"]["dirty_kib"], "- (informative)")
    table.add(f"Memory 3 s after start, VmRSS of the Wine process (KiB) vs {floor}", st["player"]["rss_kib"],
              st["floor"]["rss_kib"], "- (informative)")
    if "player-before" in st:
        table.add(f"Private memory 3 s after start (KiB) vs the player's .exe before ({before_exe})",
                  st["player"]["private_kib"], st["player-before"]["private_kib"], "- (informative)")
    sizes = {name: os.path.getsize(path) for name, path in wine.exes.items()}
    table.add("Size of the .exe (bytes), muqing-player.exe vs win32-floor.exe", sizes["player"], sizes["floor"],
              "- (informative)")
    if args.startup_only:
        write_results(os.path.join(build, "bench-results.md"), table, began, software=wine_version())
        return 0

    playing_json = os.path.join(build, "bench-playing.json")
    before = None
    if args.playing_before:
        with open(args.playing_before) as f:
            before = json.load(f)
    with open(playing_json, "w") as f:
        commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                                text=True).stdout.strip()
        json.dump(dict({key: playing[key] for key in ("cpu_least_pct", "cpu_pct", "wakeups", "server")},
                       label=f"{commit}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}"), f)
    against = (f"the same bench before ({before['label']})" if before and "label" in before
               else "the same bench before" if before else "no earlier run given (--playing-before)")
    windows = len(playing["cpu_windows"])
    table.add(f"CPU playing 128 kbit/s under Wine to the null sink, the least of {windows} windows of "
              f"{CPU_WINDOW_SECONDS} s (%), vs {against}", playing["cpu_least_pct"],
              before["cpu_least_pct"] if before else "-", "- (informative)", fmt="{:.2f}")
    table.add(f"CPU playing over the whole {args.play_seconds} s (%), the sound server's "
              f"{playing['server']:.2f} % (before: {before['server'] if before else '-'}), vs {against}",
              playing["cpu_pct"], before["cpu_pct"] if before else "-", "- (informative)", fmt="{:.2f}")
    table.add(f"Wake-ups/s playing under Wine, all threads, vs {against}", playing["wakeups"],
              before["wakeups"] if before else "-", "≤ before" if before else "- (informative)",
              within(1.0) if before else None, fmt="{:.0f}")

    table.add(f"Slow storage (5 MB/s), 1 h VBR without Xing: the longest answer of the window to WM_NULL while the "
              f"track loads (ms, {slow['questions']} messages every 20 ms; median {slow['answer_median_ms']:.1f})",
              slow["answer_ms"], "50", "≤ 50 ms", lambda p, r: p <= 50, fmt="{:.1f}", ratio=False)
    table.add("Slow storage: click on the item to first sound on the null sink (ms)", slow["sound_ms"], "300",
              "≤ 300 ms", lambda p, r: p <= 300, fmt="{:.0f}", ratio=False)
    table.add(f"Slow storage: click to the exact length on the slider (s; estimate {slow['estimate']} s, exact "
              f"{HOUR_SECONDS} s) vs the file's read alone at 5 MB/s", slow["exact_s"], slow["read_s"],
              "≤ 1.1 × read", within(1.1), fmt="{:.2f}")
    add_join_rows(table, joins, {"mpg123": "the native mpg123 -o pulse"})

    write_results(os.path.join(build, "bench-results.md"), table, began, software=wine_version(),
                  note=join_note(joins))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        log("interrupted")
        sys.exit(130)
