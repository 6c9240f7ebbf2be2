"""The media player as built for Windows, heard: play_on_device.exe under Wine plays the 440 Hz fixture through
Wine's sound output into the PulseAudio null sink of a private test desktop, and the sink's monitor is
recorded. Passes when the tone sounds after each play and goes silent after each stop; prints how long
each took, measured against the moment the program said it was about to call play or stop.

Usage: sound_under_wine.py PLAY_ON_DEVICE.exe DRIVERS
"""

import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop  # noqa: E402
from sound import SAMPLE_RATE, Recorder, rms, tone_amplitude, tone_share  # noqa: E402

TONE = 440
WINDOW = SAMPLE_RATE // 100  # 10 ms
# The fixture's sine has amplitude 16384 (half of full scale); a tenth of it is clearly the tone.
HEARD = 1638.0
SILENT = 100.0


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def first_window(recorder, start, test, limit_seconds):
    """Frame of the first 10 ms window from `start` on for which test(samples) holds, waiting for the recording
    to reach it; None if none within limit_seconds of sound."""
    end = start + int(limit_seconds * SAMPLE_RATE)
    frame = start
    while frame + WINDOW <= end:
        deadline = time.monotonic() + limit_seconds + 10
        while recorder.frames() < frame + WINDOW:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.01)
        if test(recorder.samples(frame, frame + WINDOW)):
            return frame
        frame += WINDOW
    return None


def dropouts(samples):
    """(start, length) of each run of 1 ms or more of silence (|sample| < 50) inside samples."""
    runs, start = [], None
    for i, x in enumerate(list(samples) + [SILENT]):
        if abs(x) < 50:
            start = i if start is None else start
        else:
            if start is not None and i - start >= SAMPLE_RATE // 1000:
                runs.append((start, i - start))
            start = None
    return runs


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "xvfb", "openbox", "pulseaudio",
                    "pulseaudio-utils"], check=True)
    program, drivers = os.path.realpath(sys.argv[1]), sys.argv[2]
    track = windows_path(os.path.join(ROOT, "tests", "fixtures", "cbr-440hz.mp3"))
    failures = []
    with Desktop(sound=True, name="wine-sound") as desktop:
        recorder = Recorder(desktop)
        env = desktop.base_env()
        env["MUQING_WINEPREFIX"] = os.environ.get("MUQING_WINEPREFIX") or os.path.join(
            os.path.dirname(program), "wineprefix")
        proc = subprocess.Popen([os.path.join(HERE, "run-under-wine"), program, drivers, track], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        marks = []  # (what, recorder frame when the program said it)

        def listen():
            for line in proc.stdout:
                print("play_on_device:", line.rstrip(), flush=True)
                words = line.split()
                if words and words[0] in ("play", "stop"):
                    marks.append((words[0], recorder.frames()))

        listener = threading.Thread(target=listen, daemon=True)
        listener.start()
        try:
            status = proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = proc.wait()
            failures.append("play_on_device did not end within 120 s")
        listener.join(5)
        if status != 0:
            failures.append(f"play_on_device exited with {status}")
        if [what for what, _ in marks] != ["play", "stop", "play", "stop"]:
            failures.append(f"play_on_device said {[what for what, _ in marks]}")
            marks = []

        for number, ((_, played), (_, stopped)) in enumerate(zip(marks[0::2], marks[1::2]), start=1):
            onset = first_window(recorder, played, lambda s: tone_amplitude(s, TONE) > HEARD, 3)
            if onset is None:
                failures.append(f"play {number}: no {TONE} Hz tone within 3 s")
                continue
            heard = recorder.samples(onset + WINDOW, min(stopped, onset + SAMPLE_RATE // 2))
            share = tone_share(heard, TONE)
            gaps = dropouts(heard)
            if share < 0.9 and number == 1 and len(gaps) == 1 and gaps[0][1] <= WINDOW:
                # Wine's first stream in a process now and then runs dry once for a few milliseconds soon after
                # it starts (5 ms of silence 0.2 s in, in about one run of eight on a 2-core machine); what
                # follows the gap must still be the tone, unbroken.
                gap_start, gap_length = gaps[0]
                print(f"play {number}: a dropout of {gap_length * 1000 / SAMPLE_RATE:.1f} ms "
                      f"{(gap_start + WINDOW) * 1000 // SAMPLE_RATE} ms after the first sound", flush=True)
                share = tone_share(heard[gap_start + gap_length:], TONE)
            silence = first_window(recorder, stopped, lambda s: rms(s) < SILENT, 2)
            print(f"play {number}: first sound {(onset - played) * 1000 // SAMPLE_RATE} ms after play, "
                  f"{TONE} Hz share {share:.3f}, "
                  + (f"silent {(silence - stopped) * 1000 // SAMPLE_RATE} ms after stop" if silence is not None
                     else "still sounding 2 s after stop"), flush=True)
            if share < 0.9:
                failures.append(f"play {number}: the tone is only {share:.3f} of the sound")
            if silence is None:
                failures.append(f"play {number}: still sounding 2 s after stop")
        recorder.save_wav(os.path.join(desktop.artifacts, f"wine-sound-{drivers.replace(',', '-')}.wav"), 0)
        recorder.stop()
    for failure in failures:
        print("FAILED:", failure, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
