"""Two tracks heard as one: the pairs of files that show how the player joins a track to the next, and the
measures of that join in what the sound server played. The tests (tests/test_track_join.py, the
end-to-end tests on Linux and under Wine) and the benchmarks' row "join" all measure with this module.

Two pairs, made at test time with sox and lame (each file carries LAME's Info tag with the encoder's delay and
padding, which libmpg123 trims):

- "sine": one continuous sine cut in two, not on an MP3 frame's edge. Played without a gap, the cut cannot be
  heard: across it no 5-ms frame is quieter than 60 % of the sine's level, no sample-to-sample step is larger
  than 1.5 times the sine's own largest step (a bare libmpg123 decode of the two files measures 1.09), and no
  run of silent samples lies between.
- "tones": track A ends with a second of its own tone and track B starts with another: A's last second is
  heard whole, and B's tone starts within 50 ms after A's ends.

Debian's python3 and standard library only; sox and lame are Debian packages (scripts/install-deps, group
desktop).
"""

import math
import os
import subprocess
import time

RATE = 44100
VOLUME = 0.5  # of full scale, as sox writes the tones

# The sine pair: 441 Hz (a period of 100 samples, which does not divide an MP3 frame of 1152), 5.5 s cut after
# 2.5 s (95.7 frames), where the sine crosses zero: a sample lost there makes a step of twice the sine's own
# largest. Cut anywhere else, each file holds a hard edge that MP3's coding rings on, whoever decodes it (a bare
# libmpg123 decode of a pair cut 12 samples later measures a step of 3.8 × the sine's).
SINE = "sine"
SINE_HZ = 441
SINE_FIRST = 110250
SINE_SECOND = 3 * RATE

# The pair of distinct tones: A is 1.5 s of BODY_HZ then one second of TAIL_HZ; B one second of HEAD_HZ then
# 2 s of BODY_HZ (each second track lasts 3 s: the tests read the list's selection while it plays). The
# measuring window below is 10 ms long, and these tones lie on whole multiples of its 100 Hz, where it hears
# none of the others.
TONES = "tones"
BODY_HZ, TAIL_HZ, HEAD_HZ = 500, 1000, 1500
TAIL_SAMPLES = RATE
TONES_FIRST = RATE * 5 // 2
TONES_SECOND = 3 * RATE

PAIRS = (SINE, TONES)

# The thresholds of a join that is heard as none.
LEVEL_FLOOR = 0.6        # no 5-ms frame across the join below this share of the sine's level
STEP_LIMIT = 1.5         # no sample-to-sample step across the join above this many times the sine's own largest
LEVEL_FRAME = RATE // 200  # 5 ms
# A sample quieter than this share of the sine's amplitude is silent. The sine itself passes through zero
# with a step of 2 pi 441 / 44100 of its amplitude (6 %), so that one sample at most of each crossing is
# silent; a run of SILENT_RUN samples or more is a gap.
SILENT_SHARE = 0.01
SILENT_RUN = 3
# The join is looked for from this long before the end of the first track, as the first sound tells it, to
# this long after it (longer when a gap lasts longer). The first sound on the test's null sink comes about 20 ms
# into the track, for mpg123 as for the player (the sink has rendered ahead when a stream starts), so that the
# join lies that much before the end the first sound tells.
BEFORE_JOIN_S, AFTER_JOIN_S = 0.25, 0.75
STEADY_MARGIN_S = 0.25   # the steady sine: the first track but its first and last quarter second

# The tones: heard where the amplitude in a window of 10 ms is half the tone's own or more. A window of a
# whole number of the tones' periods reads a clean edge to within a sample or two; MP3 coding smears an edge
# by far less than half the tone's level. A tail cut short by a whole MP3 frame or more (1152 samples,
# 26 ms) lacks five times this tolerance; a bare decode of the pair reads 1.0001 s.
TONE_WINDOW = RATE // 100
TAIL_TOLERANCE_S = 0.005
HEAD_DELAY_LIMIT_S = 0.05


# -- the pairs ------------------------------------------------------------------------------------------------

def _sox(output, *effects):
    subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-c", "2", "-b", "16", output, *effects], check=True,
                   timeout=60, stderr=subprocess.PIPE)


def _tone(seconds, frequency):
    return ["synth", f"{seconds}", "sine", str(frequency), "vol", str(VOLUME)]


def _lame(wav, mp3):
    # CBR at 128 kbit/s with the Info tag (encoder delay and padding), as most music is.
    subprocess.run(["lame", "--quiet", "--nohist", "-b", "128", wav, mp3], check=True, timeout=60)
    os.unlink(wav)


def make_pair(folder, pair):
    """Writes the two files of a pair into folder; returns their paths (first, second)."""
    first = os.path.join(folder, f"{pair}-a.mp3")
    second = os.path.join(folder, f"{pair}-b.mp3")
    if pair == SINE:
        whole = os.path.join(folder, "sine-whole.wav")
        # (sox's synth reads a length in samples at its own default rate: the length goes in seconds.)
        _sox(whole, *_tone((SINE_FIRST + SINE_SECOND) / RATE, SINE_HZ))
        for wav, trim in ((first, ["0", f"{SINE_FIRST}s"]), (second, [f"{SINE_FIRST}s"])):
            subprocess.run(["sox", whole, wav + ".wav", "trim", *trim], check=True, timeout=60)
            _lame(wav + ".wav", wav)
        os.unlink(whole)
    elif pair == TONES:
        body = (TONES_FIRST - TAIL_SAMPLES) / RATE
        _sox(first + ".wav", *_tone(body, BODY_HZ), ":", *_tone(TAIL_SAMPLES / RATE, TAIL_HZ))
        _sox(second + ".wav", *_tone(1, HEAD_HZ), ":", *_tone((TONES_SECOND - RATE) / RATE, BODY_HZ))
        _lame(first + ".wav", first)
        _lame(second + ".wav", second)
    else:
        raise ValueError(f"no pair {pair!r}")
    return first, second


def first_length(pair):
    """Samples of the first track of a pair, as a gapless decoder gives them."""
    return SINE_FIRST if pair == SINE else TONES_FIRST


# -- the measures -----------------------------------------------------------------------------------------------

def _prefix(values):
    sums = [0.0] * (len(values) + 1)
    total = 0.0
    for i, v in enumerate(values):
        total += v
        sums[i + 1] = total
    return sums


def _rms_frames(samples, start, end, width):
    """rms of every frame of `width` samples that starts in [start, end - width]."""
    squares = _prefix([s * s for s in samples[start:end]])
    return [math.sqrt(max(squares[i + width] - squares[i], 0.0) / width) for i in range(0, end - start - width + 1)]


def _largest_step(samples, start, end):
    return max(abs(samples[i + 1] - samples[i]) for i in range(start, end - 1))


def _silent_runs(samples, start, end, quiet):
    """(start, length) of each run of SILENT_RUN or more silent samples in [start, end); a run reaching end goes
    on as far as the recording stays silent."""
    runs, begun = [], None
    i = start
    while i < len(samples) and (i < end or begun is not None):
        if abs(samples[i]) < quiet:
            begun = i if begun is None else begun
        else:
            if begun is not None and i - begun >= SILENT_RUN:
                runs.append((begun, i - begun))
            begun = None
            if i >= end:
                break
        i += 1
    if begun is not None and i - begun >= SILENT_RUN:
        runs.append((begun, i - begun))
    return runs


class MeasureError(Exception):
    """The recording does not hold what the measure needs (no sound, too short)."""


class SineJoin:
    """The join of the sine pair in a recording: gap (silent samples), step_ratio, level_ratio, where (the
    sample where the first track should end, by its first sound)."""

    def __init__(self, gap, step_ratio, level_ratio, where, gap_at=None):
        self.gap, self.step_ratio, self.level_ratio, self.where, self.gap_at = \
            gap, step_ratio, level_ratio, where, gap_at

    def failures(self):
        found = []
        if self.gap:
            found.append(f"{self.gap} samples ({self.gap / RATE * 1000:.1f} ms) of silence at the join")
        if self.level_ratio < LEVEL_FLOOR:
            found.append(f"a 5-ms frame at {self.level_ratio:.0%} of the sine's level (at least "
                         f"{LEVEL_FLOOR:.0%})")
        if self.step_ratio > STEP_LIMIT:
            found.append(f"a step of {self.step_ratio:.2f} × the sine's own largest (at most {STEP_LIMIT:g} ×)")
        return found

    def passed(self):
        return not self.failures()

    def __str__(self):
        at = f" from {(self.gap_at - self.where) / RATE * 1000:+.1f} ms" if self.gap_at is not None else ""
        return (f"gap {self.gap} samples{at}, largest step {self.step_ratio:.2f} × the sine's, quietest 5-ms frame "
                f"{self.level_ratio:.0%} of its level")


def measure_sine_join(samples, first=SINE_FIRST):
    """Measures the join of the sine pair in mono samples that hold silence, then the first track from its
    first sample, then the second (and whatever follows, at least AFTER_JOIN_S after the join)."""
    peak = max((abs(s) for s in samples), default=0.0)
    if peak < 1000:
        raise MeasureError(f"no sine in the recording (largest sample {peak:.0f})")
    onset = next(i for i, s in enumerate(samples) if abs(s) > SILENT_SHARE * peak)
    where = onset + first
    margin = int(STEADY_MARGIN_S * RATE)
    if where + int(AFTER_JOIN_S * RATE) > len(samples):
        raise MeasureError(f"the recording ends {(len(samples) - where) / RATE:.2f} s after the first track's end: "
                           f"{AFTER_JOIN_S:g} s are needed")
    steady = _rms_frames(samples, onset + margin, where - margin, LEVEL_FRAME)
    level = sorted(steady)[len(steady) // 2]
    own_step = _largest_step(samples, onset + margin, where - margin)
    quiet = SILENT_SHARE * level * math.sqrt(2.0)

    start = where - int(BEFORE_JOIN_S * RATE)
    end = where + int(AFTER_JOIN_S * RATE)
    runs = _silent_runs(samples, start, end, quiet)
    gap, gap_at = 0, None
    if runs:
        gap_at, gap = max(runs, key=lambda r: r[1])
        # Past a long gap the second track's start belongs to the join too.
        end = max(end, min(len(samples), gap_at + gap + margin))
    frames = _rms_frames(samples, start, end, LEVEL_FRAME)
    return SineJoin(gap, _largest_step(samples, start, end) / own_step, min(frames) / level, where, gap_at)


def tone_envelope(samples, frequency, width=TONE_WINDOW):
    """The amplitude of the sine at `frequency` in the window of `width` samples centred on each sample (0 where
    the window does not fit): the samples turned by the tone's own phase, averaged over the window."""
    step = 2.0 * math.pi * frequency / RATE
    real = _prefix([s * math.cos(step * i) for i, s in enumerate(samples)])
    imaginary = _prefix([s * math.sin(step * i) for i, s in enumerate(samples)])
    half = width // 2
    envelope = [0.0] * len(samples)
    for centre in range(half, len(samples) - width + half + 1):
        a, b = centre - half, centre - half + width
        envelope[centre] = 2.0 / width * math.hypot(real[b] - real[a], imaginary[b] - imaginary[a])
    return envelope


def _tone_runs(envelope):
    """(start, end) of each run where the tone sounds at half its own amplitude or more."""
    threshold = 0.5 * max(envelope)
    runs, begun = [], None
    for i, a in enumerate(envelope):
        if a >= threshold and begun is None:
            begun = i
        elif a < threshold and begun is not None:
            runs.append((begun, i))
            begun = None
    if begun is not None:
        runs.append((begun, len(envelope)))
    return runs


class ToneHandOver:
    """The pair of distinct tones in a recording: tail (samples of A's last tone heard), delay (samples from its
    end to the start of B's first tone; negative when they overlap)."""

    def __init__(self, tail, delay):
        self.tail, self.delay = tail, delay

    def failures(self):
        found = []
        short = TAIL_SAMPLES - self.tail
        if short > TAIL_TOLERANCE_S * RATE:
            found.append(f"the first track's last second heard for {self.tail / RATE:.4f} s: "
                         f"{short / RATE * 1000:.1f} ms of it lost")
        if self.delay > HEAD_DELAY_LIMIT_S * RATE:
            found.append(f"the second track's tone starts {self.delay / RATE * 1000:.1f} ms after the first's ends "
                         f"(at most {HEAD_DELAY_LIMIT_S * 1000:g} ms)")
        if self.delay < -TAIL_TOLERANCE_S * RATE:
            found.append(f"the second track's tone starts {-self.delay / RATE * 1000:.1f} ms before the first's "
                         f"ends")
        return found

    def passed(self):
        return not self.failures()

    def __str__(self):
        return (f"last second heard for {self.tail / RATE:.4f} s, the next tone {self.delay / RATE * 1000:+.1f} ms "
                f"after it")


def measure_tone_hand_over(samples):
    """Measures the pair of distinct tones in mono samples that hold the first track's last tone and, after it,
    the second's first."""
    tail_runs = [r for r in _tone_runs(tone_envelope(samples, TAIL_HZ)) if r[1] - r[0] >= RATE // 2]
    if not tail_runs:
        raise MeasureError(f"the first track's last tone ({TAIL_HZ} Hz) is not in the recording")
    tail_start, tail_end = tail_runs[0]
    heads = [r for r in _tone_runs(tone_envelope(samples, HEAD_HZ)) if r[0] > tail_start and r[1] - r[0] >= RATE // 2]
    if not heads:
        raise MeasureError(f"the second track's first tone ({HEAD_HZ} Hz) is not heard after the first's last")
    return ToneHandOver(tail_end - tail_start, heads[0][0] - tail_end)


# -- the track that follows changed in the first track's last second ------------------------------------------
#
# The tones pair and a third file of a tone of its own, all three listed, the first playing. Half a second before
# the first track ends (when its end and the second track's start have been handed to the sound server or the
# device already: the player writes about a second ahead), the playing item is deleted: the list is then the
# second and the third, the second selected, and the track that follows the first is the third. That one must be
# heard after the first's last tone, and of the second nothing, or no more than the player's move takes where
# the device cannot take back what it holds.

THIRD_HZ = 2000   # the third track's tone, on a whole multiple of the window's 100 Hz as the others
THIRD_SECONDS = 2
CHANGE_BEFORE_END_S = 0.5
CHANGE_DELAY_LIMIT_S = 0.1  # from the first track's last sound to the third's first: the move and a new start


def make_third(folder):
    """Writes the third file, THIRD_SECONDS of THIRD_HZ; returns its path."""
    third = os.path.join(folder, "tones-c.mp3")
    _sox(third + ".wav", *_tone(THIRD_SECONDS, THIRD_HZ))
    _lame(third + ".wav", third)
    return third


class ChangedNext:
    """The first track's end with the track that follows changed: stale (samples of the second track's tone heard
    after the first's last tone ended), delay (samples from that end to the third track's tone)."""

    def __init__(self, stale, delay):
        self.stale, self.delay = stale, delay

    def failures(self, stale_limit_s):
        found = []
        if self.stale > stale_limit_s * RATE:
            found.append(f"the track no longer following heard for {self.stale / RATE * 1000:.1f} ms "
                         f"(at most {stale_limit_s * 1000:g} ms)")
        if self.delay > CHANGE_DELAY_LIMIT_S * RATE:
            found.append(f"the track that follows now starts {self.delay / RATE * 1000:.1f} ms after the first "
                         f"track's end (at most {CHANGE_DELAY_LIMIT_S * 1000:g} ms)")
        return found

    def __str__(self):
        return (f"the old next heard for {self.stale / RATE * 1000:.1f} ms, the new one "
                f"{self.delay / RATE * 1000:+.1f} ms after the first track's end")


def measure_changed_next(samples):
    """Measures, in mono samples from the first track's start on, what follows its last tone."""
    tail_runs = [r for r in _tone_runs(tone_envelope(samples, TAIL_HZ)) if r[1] - r[0] >= RATE // 2]
    if not tail_runs:
        raise MeasureError(f"the first track's last tone ({TAIL_HZ} Hz) is not in the recording")
    tail_end = tail_runs[0][1]
    after = samples[tail_end:tail_end + RATE]
    loud = 0.25 * VOLUME * 32768  # half the amplitude where a tone is heard; nothing else comes near it
    stale = sum(1 for a in tone_envelope(after, HEAD_HZ) if a >= loud)
    third = next((i for i, a in enumerate(tone_envelope(after, THIRD_HZ)) if a >= loud), None)
    if third is None:
        raise MeasureError(f"the third track's tone ({THIRD_HZ} Hz) is not heard within a second of the first's end")
    return ChangedNext(stale, third)


def record_changed_next(recorder, since, start_timeout, change):
    """Waits for the first track's sound from the recorder's frame count since, calls change() half a second
    before that track ends, and waits until a second and a half after its end is recorded; returns the frame
    count where the sound started."""
    started = recorder.wait_for_window(0.01, lambda s: max(abs(v) for v in s) > 1000, start_timeout,
                                       "the first track's sound", since)
    if started is None:
        raise MeasureError(f"no sound within {start_timeout:g} s")
    change_at = started + TONES_FIRST - int(CHANGE_BEFORE_END_S * RATE)
    end = started + TONES_FIRST + 3 * RATE // 2
    deadline = time.monotonic() + (TONES_FIRST + 3 * RATE // 2) / RATE + 10
    changed = False
    while recorder.frames() < end:
        if time.monotonic() > deadline:
            raise MeasureError("the recorder fell behind the sink")
        if not changed and recorder.frames() >= change_at:
            change()
            changed = True
        time.sleep(0.005)
    return started - 1


def measure(pair, samples):
    """The measure of a pair's join in mono samples: a SineJoin or a ToneHandOver, each with failures()."""
    return measure_sine_join(samples) if pair == SINE else measure_tone_hand_over(samples)


def samples_needed(pair):
    """Samples from the first track's first sound on that the measure of a pair needs: the first track and a
    second of the next."""
    return first_length(pair) + RATE


def reference_player(files):
    """The command of the reference that joins the files of a pair without a gap: mpg123 through the sound
    server (libmpg123 trims what LAME's Info tag tells, and the output stays open from one file to the next)."""
    return ["mpg123", "-q", "-o", "pulse", *files]


def silent_from(recorder, quiet=50.0, timeout=10):
    """Waits until a recorder (sound.py's) hears a tenth of a second of silence (rms below quiet: whatever played
    before has ended); returns its frame count then, from which a pair's recording starts."""
    if recorder.wait_for_window(0.1, lambda s: math.sqrt(sum(v * v for v in s) / len(s)) < quiet, timeout,
                                "the sink to fall silent") is None:
        raise MeasureError(f"the sink did not fall silent within {timeout:g} s")
    return recorder.frames()


def record_pair(recorder, pair, since, start_timeout):
    """Waits until a recorder (sound.py's) holds, from its frame count since on, the first sound and as much
    after it as the pair's measure needs; returns the frame count where the sound started. Only the recorder
    is asked meanwhile: nothing else loads the machine while the join plays."""
    started = recorder.wait_for_window(0.01, lambda s: max(abs(v) for v in s) > 1000, start_timeout,
                                       "the first track's sound", since)
    if started is None:
        raise MeasureError(f"no sound within {start_timeout:g} s")
    end = started - 1 + samples_needed(pair)
    deadline = time.monotonic() + samples_needed(pair) / RATE + 10
    while recorder.frames() < end:
        if time.monotonic() > deadline:
            raise MeasureError("the recorder fell behind the sink")
        time.sleep(0.05)
    return started - 1
