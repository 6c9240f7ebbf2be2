"""What the slow-storage tests share, on Linux and under Wine: the one-hour file they read at 5 MB/s through
tests/slowread, and that library built for the host."""

import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Six seconds of 990 Hz, VBR without a tag, whose first frame tells about a fifth of its length.
PIECE = os.path.join(ROOT, "tests", "fixtures", "vbr-notag-6s-990hz.mp3")
PIECE_FRAMES = 266112
HOUR_PIECES = 600  # 3620 s in 20.6 MB: 4.1 s to read at RATE
HOUR_SECONDS = HOUR_PIECES * PIECE_FRAMES // 44100
RATE = 5_000_000
TONE = 990


def make_hour_file(path):
    """The piece over and over: each copy starts afresh, so the whole decodes as one track of HOUR_SECONDS."""
    with open(PIECE, "rb") as f:
        piece = f.read()
    with open(path, "wb") as f:
        f.write(piece * HOUR_PIECES)
    return path


def build_slowread(folder):
    """tests/slowread built with the host's C compiler into folder; returns the library's path."""
    library = os.path.join(folder, "slowread.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library,
                    os.path.join(ROOT, "tests", "slowread", "slowread.c"), "-ldl", "-lpthread"], check=True)
    return library
