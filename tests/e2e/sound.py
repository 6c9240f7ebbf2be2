"""What the test desktop's sound server plays: a recorder on its null sink's monitor, and the measures that
tell a tone, its pitch and silence apart in what was recorded.

Debian's python3 and standard library only; parec comes with pulseaudio-utils.
"""

import bisect
import math
import struct
import subprocess
import threading
import time
import wave

from desktop import DesktopError, end_process_group, wait_until

SAMPLE_RATE = 44100


class Recorder:
    """Records what the sound server's null sink plays, as signed 16-bit stereo at 44.1 kHz."""

    FRAME_BYTES = 4

    def __init__(self, desktop):
        self._data = bytearray()
        self._lock = threading.Lock()
        self._proc = desktop.spawn(
            ["parec", "-d", "nullsink.monitor", "--raw", "--format=s16le", f"--rate={SAMPLE_RATE}",
             "--channels=2", "--latency-msec=20"],
            name="parec", stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()
        # parec is recording once the server lists its stream; without a sound the monitor still delivers
        # silence, so bytes arrive.
        wait_until(lambda: self.frames() > SAMPLE_RATE // 20, 10, "parec to deliver samples")

    def _pump(self):
        stream = self._proc.stdout
        while True:
            chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(4096)
            if not chunk:
                return
            with self._lock:
                self._data += chunk

    def frames(self):
        with self._lock:
            return len(self._data) // self.FRAME_BYTES

    def record(self, seconds):
        """The mono samples (left and right averaged) of the next `seconds` of sound."""
        start = self.frames()
        count = int(seconds * SAMPLE_RATE)
        wait_until(lambda: self.frames() >= start + count, seconds + 10, f"{seconds:g} s of recorded sound")
        with self._lock:
            raw = bytes(self._data[start * self.FRAME_BYTES:(start + count) * self.FRAME_BYTES])
        values = struct.unpack(f"<{count * 2}h", raw)
        return [(values[i] + values[i + 1]) / 2.0 for i in range(0, len(values), 2)]

    def samples(self, start, end=None):
        """The mono samples recorded between two frame counts that frames() gave (end: what is there now)."""
        if self._proc.poll() is not None:
            raise DesktopError(f"the recorder (parec) exited with {self._proc.returncode}: see the desktop's "
                               "parec.log and pulseaudio.log")
        with self._lock:
            total = len(self._data) // self.FRAME_BYTES
            end = total if end is None else min(end, total)
            raw = bytes(self._data[start * self.FRAME_BYTES:end * self.FRAME_BYTES])
        values = struct.unpack(f"<{len(raw) // 2}h", raw)
        return [(values[i] + values[i + 1]) / 2.0 for i in range(0, len(values) - 1, 2)]

    def wait_for_window(self, seconds, test, timeout, what, start=None):
        """Waits for the first whole window of `seconds` recorded from now on (or from the frame count
        `start`) for which test(samples) holds. Each window is looked at once. Returns the frame count at the
        window's start plus one (never 0), or None when no window passed within timeout."""
        start = self.frames() if start is None else start
        n = int(seconds * SAMPLE_RATE)
        looked = 0

        def found():
            nonlocal looked
            while self.frames() >= start + (looked + 1) * n:
                i = looked
                looked += 1
                if test(self.samples(start + i * n, start + (i + 1) * n)):
                    return start + i * n + 1
            return None

        try:
            return wait_until(found, timeout, what)
        except DesktopError:
            return None

    def save_wav(self, path, start, end=None):
        """Keeps what was recorded between two frame counts as a stereo WAV file (an artifact to listen to)."""
        with self._lock:
            total = len(self._data) // self.FRAME_BYTES
            end = total if end is None else min(end, total)
            raw = bytes(self._data[start * self.FRAME_BYTES:end * self.FRAME_BYTES])
        with wave.open(path, "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(SAMPLE_RATE)
            out.writeframes(raw)
        return path

    def stop(self):
        end_process_group(self._proc)
        self._thread.join(5)
        self._proc.stdout.close()


class LoudnessWatch:
    """How loud the null sink is, 50 ms at a time, for runs too long to keep what they sounded: a recorder of
    its own at 8 kHz, mono, each block kept only as its rms and pitch with the moment its end reached the
    recorder."""

    RATE = 8000
    BLOCK = RATE // 20
    # A tone starts where two blocks in a row agree on a pitch this far or farther from the last tone's (the
    # pitch of a block, from its rising zero crossings, is good to 20 Hz), or sound after silence.
    TONE_STEP_HZ = 60
    SAME_TONE_HZ = 30

    def __init__(self, desktop):
        self._moments, self._levels, self._pitches = [], [], []
        self._lock = threading.Lock()
        self._proc = desktop.spawn(
            ["parec", "-d", "nullsink.monitor", "--raw", "--format=s16le", f"--rate={self.RATE}", "--channels=1",
             "--latency-msec=20"], name="parec-loudness", stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()
        wait_until(lambda: self.levels(0.0), 10, "parec to deliver samples")

    def _pump(self):
        size = self.BLOCK * 2
        pending = b""
        while True:
            chunk = self._proc.stdout.read1(65536)
            if not chunk:
                return
            arrived = time.monotonic()
            pending += chunk
            whole = len(pending) // size
            moments, levels, pitches = [], [], []
            for i in range(whole):
                values = struct.unpack(f"<{self.BLOCK}h", pending[i * size:(i + 1) * size])
                levels.append(math.sqrt(sum(v * v for v in values) / self.BLOCK))
                rising = sum(1 for a, b in zip(values, values[1:]) if a < 0 <= b)
                pitches.append(rising * self.RATE / self.BLOCK)
                # The block's end reached the recorder before the samples after it in what arrived.
                moments.append(arrived - (len(pending) - (i + 1) * size) / 2 / self.RATE)
            pending = pending[whole * size:]
            with self._lock:
                self._moments += moments
                self._levels += levels
                self._pitches += pitches

    def levels(self, since, until=None):
        """[(moment, rms)] of the blocks whose end reached the recorder from monotonic moment since on (up to
        until)."""
        with self._lock:
            first = bisect.bisect_left(self._moments, since)
            last = len(self._moments) if until is None else bisect.bisect_right(self._moments, until)
            return list(zip(self._moments[first:last], self._levels[first:last]))

    def tone_starts(self, quiet=50):
        """Moments where a tone began to sound: sound after silence, or a steady pitch other than the last
        tone's. A track of a tone of its own that follows another without a gap shows here, where no new
        stream does."""
        with self._lock:
            blocks = list(zip(self._moments, self._levels, self._pitches))
        starts, tone, previous = [], None, None
        for (moment, level, pitch), (_, next_level, next_pitch) in zip(blocks, blocks[1:]):
            if level < quiet:
                tone, previous = None, None
                continue
            steady = next_level >= quiet and abs(next_pitch - pitch) <= self.SAME_TONE_HZ
            if tone is None and previous is None:
                starts.append(moment - self.BLOCK / self.RATE)  # sound after silence
                tone = pitch if steady else None
            elif steady and (tone is None or abs(pitch - tone) >= self.TONE_STEP_HZ):
                if tone is not None:
                    starts.append(moment - self.BLOCK / self.RATE)
                tone = pitch
            previous = moment
        return starts

    def longest_silence(self, since, until=None, quiet=50):
        """(start, length in s) of the longest run of blocks quieter than rms `quiet` between the moments
        (a run still under way counts up to the last block), or None when every block sounded."""
        longest, start, previous = None, None, None
        for moment, level in self.levels(since, until):
            if level < quiet:
                # A run starts where the block before it ended.
                start = (previous if previous is not None else moment - self.BLOCK / self.RATE) \
                    if start is None else start
                if longest is None or moment - start > longest[1]:
                    longest = (start, moment - start)
            else:
                start = None
            previous = moment
        return longest

    def stop(self):
        end_process_group(self._proc)
        self._thread.join(5)
        self._proc.stdout.close()


def rms(samples):
    """Root mean square of samples, in 16-bit sample units."""
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples))


def tone_amplitude(samples, frequency, rate=SAMPLE_RATE):
    """Amplitude of the sine at `frequency` in samples (Goertzel filter with a Hann window)."""
    n = len(samples)
    if n == 0:
        return 0.0
    coeff = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    two_pi_n = 2.0 * math.pi / (n - 1)
    for i, x in enumerate(samples):
        s0 = x * (0.5 - 0.5 * math.cos(two_pi_n * i)) + coeff * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    # The Hann window halves the coherent gain.
    return 2.0 * math.sqrt(max(power, 0.0)) / (n * 0.5)


def tone_share(samples, frequency, rate=SAMPLE_RATE):
    """Share (0..1) of the signal's power that lies in the sine at `frequency`."""
    total = rms(samples)
    if total == 0.0:
        return 0.0
    amplitude = tone_amplitude(samples, frequency, rate)
    return min(1.0, (amplitude / math.sqrt(2.0)) ** 2 / total ** 2)


def dominant_frequency(samples, candidates, rate=SAMPLE_RATE):
    """The candidate frequency with the largest amplitude in samples."""
    return max(candidates, key=lambda f: tone_amplitude(samples, f, rate))


def windows(samples, seconds):
    """samples cut into whole windows of `seconds` each; a rest shorter than a window is left out."""
    n = int(seconds * SAMPLE_RATE)
    return [samples[i:i + n] for i in range(0, len(samples) - n + 1, n)]


def clean_tone(samples, candidates, loudness):
    """The candidate frequency that sounds in samples, at an rms of `loudness` or more and with at least 80 %
    of the power; None for silence or a window of no clean tone (a change of tone, a seek, noise)."""
    if rms(samples) < loudness:
        return None
    best = max(candidates, key=lambda f: tone_amplitude(samples, f))
    return best if tone_share(samples, best) > 0.8 else None
