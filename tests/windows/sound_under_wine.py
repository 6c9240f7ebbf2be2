"""The media player as built for Windows, heard: play_on_device.exe under Wine plays through Wine's WASAPI into the
PulseAudio null sink of a private test desktop, and the sink's monitor is recorded.
- First plays: ten fresh processes, each playing the 440 Hz fixture from the start as its first sound; each
  sounds the tone without a gap of silence for its first 3 s, and falls silent at its stop (how soon is
  judged below, with Wine's own latency).
- The transport, on a track whose second k sounds its own pitch (LADDER): a pause is silent within 20 ms and
  the resume goes on from the paused second; a seek sounds the new second within 20 ms; a new default device,
  and a device call failing with each error that ends the device in use (LOST_DEVICE_ERRORS), each open the
  output again, which goes on at the second it was at, within 1 s, silent for 250 ms at most in all; notices for
  another role or direction change nothing; stop is silent within 20 ms. Paused and stopped, the output holds no
  stream on the sound server (while playing, Wine's WASAPI stream is one of its sink inputs), so none keeps the
  machine awake.
The delays are measured from what the recorder held when the program said it was about to act.

Usage: sound_under_wine.py PLAY_ON_DEVICE.exe
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import Desktop  # noqa: E402
from player_under_wine import LADDER, make_ladder_mp3  # noqa: E402
from sound import SAMPLE_RATE, Recorder, clean_tone, rms, tone_amplitude, tone_share  # noqa: E402

TONE = 440
FIRST_PLAYS = 10
MS = SAMPLE_RATE // 1000
WINDOW = 10 * MS
# The fixtures' sines have amplitude 16384 (half of full scale); a tenth of it is clearly the tone.
HEARD = 1638.0
SILENT = 50  # |sample| below this is silence
LOUD = 1000  # rms of a window in which a track sounds
HEARD_WITHIN_MS = 20
# Wine's PulseAudio stream asks the server for 30 ms (three of Wine's 10 ms periods), so the sink runs at 5 ms
# and a write of Wine's own that comes 20 ms late is an underrun, heard as a gap, while the player's second of
# sound waits in Wine's buffer: on a busy machine, once in a few first plays (the server's log and Wine's show
# the underrun each time), and Wine's writes were seen to stall for 140 ms. The first plays, judged for gaps over
# 3 s and not for delays, give Wine's stream half a second of the server, which still leaves a player that let
# its device buffer run dry heard; the transport, judged to the millisecond, runs on Wine's own 30 ms.
FIRST_PLAYS_SERVER_LATENCY_MS = 500
# The errors of a device call after which the device in use is no more, each injected into the next call by
# play_on_device (Wine reports none of them): the device gone, the audio service restarted, the device's
# resources taken back by the system. Each is a step "lost-<error>" of the transport.
LOST_DEVICE_ERRORS = ["device-invalidated", "service-not-running", "resources-invalidated"]
# A new default device or a device gone: the output opens once more, and the track goes on where it was after
# a silence this long at most, in all: the opening (about 20 ms here) and what Wine's own stream may add to it
# (its writes were seen to stall for 140 ms).
DEVICE_CHANGE_SILENCE_MS = 250


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def run(desktop, recorder, program, *arguments, server_latency_ms=None, streams=None):
    """Runs play_on_device under Wine; [(step, frame, position ms, devices opened)] as it announced them.
    server_latency_ms: the sound server's part of the latency of Wine's stream (libpulse's PULSE_LATENCY_MSEC),
    in place of the 30 ms that Wine asks for. streams: a dict that takes the number of playback streams (sink
    inputs) on the sound server 0.8 s into the step "play", 0.3 s into "pause", and at "end" (0.5 s after the stop)."""
    timers = []

    def count_streams(step):
        listed = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=desktop.base_env(),
                                stdout=subprocess.PIPE, text=True, timeout=10)
        streams[step] = len(listed.stdout.splitlines()) if listed.returncode == 0 else None

    env = desktop.base_env()
    env["MUQING_WINEPREFIX"] = os.environ.get("MUQING_WINEPREFIX") or os.path.join(
        os.path.dirname(program), "wineprefix")
    if server_latency_ms:
        env["PULSE_LATENCY_MSEC"] = str(server_latency_ms)
    proc = subprocess.Popen([os.path.join(HERE, "run-under-wine"), program, *arguments], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    steps = []
    for line in proc.stdout:
        # What the recorder holds when the program says it is about to act: the sound that reaches it later
        # came after the act, or trailed it in the sink.
        frame = recorder.frames()
        words = line.split()
        print("play_on_device:", line.rstrip(), flush=True)
        if len(words) == 3:
            steps.append((words[0], frame, int(words[1]), int(words[2])))
            if streams is not None and words[0] in ("play", "pause", "end"):
                # Counted beside the reading, which must go on taking the frames as the steps come.
                timers.append(threading.Timer({"play": 0.8, "pause": 0.3}.get(words[0], 0), count_streams, [words[0]]))
                timers[-1].start()
    for timer in timers:
        timer.join()
    status = proc.wait(timeout=60)
    time.sleep(0.5)  # the last sound reaches the recorder
    return status, steps


def dropouts(samples):
    """(start, length) of each run of 1 ms or more of silence inside samples."""
    runs, start = [], None
    for i, x in enumerate(list(samples) + [SILENT * 2]):
        if abs(x) < SILENT:
            start = i if start is None else start
        else:
            if start is not None and i - start >= MS:
                runs.append((start, i - start))
            start = None
    return runs


def silent_after(recorder, mark):
    """Milliseconds from mark to the start of the first 10 ms of silence after it (None within 2 s)."""
    samples = recorder.samples(mark, mark + 2 * SAMPLE_RATE)
    quiet = 0
    for i, x in enumerate(samples):
        quiet = quiet + 1 if abs(x) < SILENT else 0
        if quiet == WINDOW:
            return (i + 1 - WINDOW) / MS
    return None


def sounds_after(recorder, mark, frequency, limit_s=1.5):
    """Milliseconds from mark to the middle of the first 10 ms window, in steps of 1 ms, that holds the tone at
    frequency at half its amplitude or more (None within limit_s)."""
    samples = recorder.samples(mark, mark + int(limit_s * SAMPLE_RATE))
    for start in range(0, len(samples) - WINDOW, MS):
        if tone_amplitude(samples[start:start + WINDOW], frequency) > 8192:
            return (start + WINDOW / 2) / MS
    return None


def ladder_tone(recorder, start, end):
    """The ladder's pitch that sounds cleanly between two frames, or None."""
    return clean_tone(recorder.samples(start, end), LADDER, LOUD)


def first_plays(recorder, steps, check):
    pairs = list(zip(steps[0::2], steps[1::2]))
    check([s[0] for s in steps] == ["play", "stop"] * FIRST_PLAYS, f"{FIRST_PLAYS} first plays announced")
    for number, ((_, played, _, _), (_, stopped, _, _)) in enumerate(pairs, start=1):
        heard = recorder.samples(played, stopped)
        onset = next((i for i in range(0, len(heard) - WINDOW, WINDOW)
                      if tone_amplitude(heard[i:i + WINDOW], TONE) > HEARD), None)
        if not check(onset is not None, f"first play {number}: the {TONE} Hz tone sounded"):
            continue
        first = heard[onset + WINDOW:onset + 3 * SAMPLE_RATE]
        gaps = dropouts(first)
        quiet = silent_after(recorder, stopped)
        print(f"first play {number}: first sound {onset // MS} ms after play, {len(first) / SAMPLE_RATE:.2f} s "
              f"judged, {TONE} Hz share {tone_share(first, TONE):.3f}, gaps {[(s // MS, n / MS) for s, n in gaps]}, "
              f"silent {quiet} ms after stop", flush=True)
        check(not gaps, f"first play {number}: no gap of silence in its first 3 s")
        check(tone_share(first, TONE) >= 0.9, f"first play {number}: the sound is the tone")
        check(quiet is not None, f"first play {number}: silent after stop")


def transport(recorder, steps, check):
    names = [s[0] for s in steps]
    reopening = ["device"] + [f"lost-{error}" for error in LOST_DEVICE_ERRORS]
    if not check(names == ["play", "pause", "resume", "seek", *reopening, "others", "stop", "end"],
                 f"the transport's steps announced: {names}"):
        return
    at = {name: (frame, position, opened) for name, frame, position, opened in steps}

    quiet = silent_after(recorder, at["pause"][0])
    print(f"pause: silent {quiet} ms after", flush=True)
    check(quiet is not None and quiet <= HEARD_WITHIN_MS, "pause: silent within 20 ms")
    paused = at["resume"][1]
    check(abs(paused - at["pause"][1]) <= 50, f"pause kept the position: {at['pause'][1]} ms, then {paused} ms")
    resumed = LADDER[paused // 1000]
    onset = sounds_after(recorder, at["resume"][0], resumed)
    print(f"resume from {paused} ms: {resumed} Hz {onset} ms after", flush=True)
    check(onset is not None, f"resume: the paused second ({resumed} Hz) sounded")

    seek = sounds_after(recorder, at["seek"][0], LADDER[4])
    print(f"seek to 4.5 s: {LADDER[4]} Hz {seek} ms after", flush=True)
    check(seek is not None and seek <= HEARD_WITHIN_MS, "seek: the new second sounded within 20 ms")

    for step, then in zip(reopening, reopening[1:] + ["others"]):
        frame, position, opened = at[step]
        check(at[then][2] == opened + 1, f"{step}: the output opened once more ({opened} -> {at[then][2]})")
        gaps = dropouts(recorder.samples(frame, at[then][0]))
        silence = sum(n for _, n in gaps) / MS
        # Where the track went on: the first 50 ms without a gap after the output opened once more (a 10 ms
        # window cannot tell the ladder's neighbouring seconds apart).
        again = 0
        for start, length in gaps:
            if start >= again + 50 * MS:
                break
            again = start + length
        went_on = ladder_tone(recorder, frame + again, frame + again + 50 * MS)
        print(f"{step} at {position} ms: gaps {[(s // MS, n / MS) for s, n in gaps]}, {silence:.1f} ms of silence "
              f"in all, going on with {went_on} Hz", flush=True)
        check(silence <= DEVICE_CHANGE_SILENCE_MS,
              f"{step}: silent for {silence:.1f} ms in all at the change, within {DEVICE_CHANGE_SILENCE_MS} ms")
        check(went_on in LADDER[position // 1000:position // 1000 + 2],
              f"{step}: the track went on from {position} ms, not elsewhere: {went_on} Hz")

    check(at["stop"][2] == at["others"][2], "notices for another role or direction did not open the output again")

    quiet = silent_after(recorder, at["stop"][0])
    print(f"stop: silent {quiet} ms after", flush=True)
    check(quiet is not None and quiet <= HEARD_WITHIN_MS, "stop: silent within 20 ms")
    check(at["end"][1] == 0, f"after stop the position is the beginning, not {at['end'][1]} ms")


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "desktop"], check=True)
    program = os.path.realpath(sys.argv[1])
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what, flush=True)
        return condition

    music = tempfile.mkdtemp(prefix="muqing-wine-sound-")
    try:
        ladder = os.path.join(music, "ladder.mp3")
        make_ladder_mp3(ladder)
        tone = windows_path(os.path.join(ROOT, "tests", "fixtures", "cbr-440hz.mp3"))
        with Desktop(sound=True, name="wine-sound") as desktop:
            recorder = Recorder(desktop)
            start = recorder.frames()
            status, steps = run(desktop, recorder, program, "first", tone, str(FIRST_PLAYS),
                                server_latency_ms=FIRST_PLAYS_SERVER_LATENCY_MS)
            check(status == 0, f"play_on_device first: exit code {status}")
            first_plays(recorder, steps, check)
            streams = {}
            status, steps = run(desktop, recorder, program, "transport", windows_path(ladder), streams=streams)
            check(status == 0, f"play_on_device transport: exit code {status}")
            transport(recorder, steps, check)
            print(f"playback streams on the server: {streams}", flush=True)
            check(streams.get("play") == 1, "playing: Wine's stream is on the sound server")
            check(streams.get("pause") == 0, "paused: no stream on the sound server")
            check(streams.get("end") == 0, "stopped: no stream on the sound server")
            recorder.save_wav(os.path.join(desktop.artifacts, "wine-sound.wav"), start)
            recorder.stop()
    finally:
        shutil.rmtree(music, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
