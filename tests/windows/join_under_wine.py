"""One track into the next without a gap, on the player's .exe under Wine (WASAPI through Wine's PulseAudio
driver), on a private desktop with a sound server: started with the two files of a pair on its command line, the
player plays the first and, at its end, the second, whose first sample must follow the first's last on the
sink. What the sink plays is recorded from its monitor and measured by tests/e2e/track_join.py, as on Linux:
the sine cut in two heard as one (no silent sample, no 5-ms frame below 60 % of the sine's level, no step
above 1.5 × the sine's own largest), the first track's last second of a distinct tone heard whole and the
second's tone within 50 ms after it; and the list's selection moved to item 2.

The native mpg123 playing the same two files to the same sink first shows that the recording and the measures
pass a player that joins without a gap.

Usage: join_under_wine.py MUQING-PLAYER.exe WINDOW_PROBE.exe
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

import track_join  # noqa: E402
from desktop import Desktop, DesktopError, wait_until  # noqa: E402
from player_under_wine import ID_BUTTON6_DELETE, TITLE, Checks, WinePlayer, test_arguments, windows_path  # noqa: E402
from sound import Recorder  # noqa: E402

START_TIMEOUT = 10.0   # the first track sounds this long after the window is there at the latest
# Wine's PulseAudio stream asks the server for 30 ms, and on a loaded machine a write of Wine's own that comes
# late is an underrun heard as a gap whatever the player does (tests/README.md, sound_under_wine): half a second
# of the server, as sound_under_wine's first plays have, leaves the gaps to the player.
WINE_STREAM = {"PULSE_LATENCY_MSEC": "500"}
# What the device held of a track that no longer follows sounds until the player's move: its wake-up at the end
# (within 10 ms of it), the window's message, and a reset of the device.
STALE_LIMIT_S = 0.05


def measured(recorder, desktop, check, who, pair, since):
    """The pair's join in what the sink played from the frame count since, checked; the recording is kept."""
    recorder.save_wav(os.path.join(desktop.artifacts, f"{who}-{pair}.wav"), since)
    try:
        heard = track_join.measure(pair, recorder.samples(since))
    except track_join.MeasureError as e:
        check(False, f"{who}, {pair}: {e}")
        return
    print(f"{who}, {pair}: {heard}", flush=True)
    check(heard.passed(), f"{who}, {pair}: {'; '.join(heard.failures())}")


def next_changed_in_the_last_second(desktop, recorder, check, program, probe, prefix, music, pairs):
    """The playing item deleted half a second before its end, when the second track's start is in the device
    already: the third track follows. WASAPI cannot take back what the device holds, so the second sounds from
    the first's end until the player's move drops it: a few milliseconds."""
    first, second = pairs[track_join.TONES]
    third = track_join.make_third(music)
    since = track_join.silent_from(recorder)
    player = WinePlayer(desktop, program, probe, prefix, extra_env=WINE_STREAM,
                        args=[windows_path(f) for f in (first, second, third)])
    wait_until(player.x_window, 120, f"a window titled {TITLE!r}")
    wait_until(lambda: player.probe()["count"] == 3, 20, "the three files listed")
    left, top, width, height = player.probe()["controls"][ID_BUTTON6_DELETE]  # found before the moment counts
    try:
        track_join.record_changed_next(recorder, since, START_TIMEOUT,
                                       lambda: desktop.click_at(left + width // 2, top + height // 2))
        state = player.probe()
        recorder.save_wav(os.path.join(desktop.artifacts, "player-changed.wav"), since)
        heard = track_join.measure_changed_next(recorder.samples(since))
    except track_join.MeasureError as e:
        check(False, f"the next changed: {e}")
    else:
        print(f"player, the next changed: {heard}", flush=True)
        check(state["count"] == 2 and state["selection"] == 1,
              f"the playing item deleted and the third selected at the move ({state['count']} items, "
              f"item {state['selection'] + 1} selected)")
        check(not heard.failures(STALE_LIMIT_S), "; ".join(heard.failures(STALE_LIMIT_S)))
    player.exit_through_button(check, "the next changed")


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "desktop"], check=True)
    program, probe, prefix = test_arguments()
    check = Checks()
    failures = check.failures
    music = tempfile.mkdtemp(prefix="muqing-wine-join-")
    pairs = {pair: track_join.make_pair(music, pair) for pair in track_join.PAIRS}
    try:
        with Desktop(tray=True, sound=True, name="wine-join") as desktop:
            recorder = Recorder(desktop)
            # The harness: the recorder, the sink and the measures pass mpg123, which joins without a gap.
            for pair, files in pairs.items():
                since = track_join.silent_from(recorder)
                proc = desktop.spawn(track_join.reference_player(files), name=f"mpg123-{pair}")
                check(proc.wait(timeout=30) == 0, f"mpg123 played the {pair} pair")
                measured(recorder, desktop, check, "mpg123", pair, since)

            for pair, files in pairs.items():
                since = track_join.silent_from(recorder)
                player = WinePlayer(desktop, program, probe, prefix, extra_env=WINE_STREAM,
                                    args=[windows_path(f) for f in files])
                wait_until(player.x_window, 120, f"a window titled {TITLE!r}")
                wait_until(lambda: player.probe()["count"] == 2, 20, "the two files listed")
                check(player.probe()["selection"] == 0, f"{pair}: the first item plays")
                # The first track and a second of the next, heard with no probe started meanwhile (each is a
                # Wine process of its own); the move to item 2 came when the first track's last sample had been
                # heard, and the second plays on for two seconds more.
                try:
                    track_join.record_pair(recorder, pair, since, START_TIMEOUT)
                except track_join.MeasureError as e:
                    check(False, f"player, {pair}: {e}")
                selection = player.probe()["selection"]
                measured(recorder, desktop, check, "player", pair, since)
                check(selection == 1, f"{pair}: the selection moved to item 2 at the first track's end "
                                      f"(it is on item {selection + 1})")
                player.exit_through_button(check, pair)
            next_changed_in_the_last_second(desktop, recorder, check, program, probe, prefix, music, pairs)
            recorder.stop()
    except (DesktopError, track_join.MeasureError) as error:
        failures.append(str(error))
        print("FAILED:", error, flush=True)
    finally:
        shutil.rmtree(music, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
