"""The player as the desktop's media panel and media keys meet it: MPRIS 2 on a private session bus, called
as a panel calls it (python3-dbus), its signals watched as a panel watches them (gdbus monitor), and what it
does heard on the sound server's null sink and read through the accessibility tree, as test_user.py does.

Usage: test_mpris.py /path/to/muqing-player [unittest options]
"""

import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dbus  # noqa: E402

import test_user as user  # noqa: E402
from desktop import end_on_termination, end_process_group, program_from_argv, wait_until  # noqa: E402
from player import TRAY  # noqa: E402

BUS_NAME = "org.mpris.MediaPlayer2.muqing_player"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack"
SECOND_US = 1_000_000

LADDER, TONES = user.LADDER, user.TRACKS  # the ladder: a new tone every second; three tracks of one tone each


TAGGED = "tagged.mp3"          # the 440 Hz tone under an ID3v2.3 tag written by a Chinese tagger, with a cover
TAGGED_TITLE, TAGGED_ARTIST, TAGGED_ALBUM, TAGGED_TRACK = "七里香", "周杰伦", "Café", 3
COVER = bytes(range(256)) * 40 + b"\x89PNG"  # the embedded picture's bytes


def id3v2_3(*frames):
    """An ID3v2.3 tag of the given frames (id, payload)."""
    body = b"".join(fid.encode() + len(payload).to_bytes(4, "big") + b"\0\0" + payload for fid, payload in frames)
    size = len(body)
    syncsafe = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
    return b"ID3\x03\x00\x00" + syncsafe + body


def make_tagged_mp3(folder, source):
    """The title in GBK in a frame marked ISO-8859-1 (as Chinese taggers write it), the artist in UTF-16, the
    album in Latin-1, the track number and a front cover."""
    tag = id3v2_3(("TIT2", b"\0" + TAGGED_TITLE.encode("gbk")),
                  ("TPE1", b"\x01" + TAGGED_ARTIST.encode("utf-16")),
                  ("TALB", b"\0" + TAGGED_ALBUM.encode("latin-1")),
                  ("TRCK", b"\0" + f"{TAGGED_TRACK}/10".encode()),
                  ("APIC", b"\0image/png\0\x03\0" + COVER))
    path = os.path.join(folder, TAGGED)
    with open(source, "rb") as audio, open(path, "wb") as out:
        out.write(tag + audio.read())
    return path


def setUpModule():
    user.BINARY = BINARY
    user.setUpModule()
    user.FIXTURES[TAGGED] = make_tagged_mp3(os.path.dirname(user.FIXTURES[TONES[0][0]]), user.FIXTURES[TONES[0][0]])


class Signals:
    """What the player announces on the bus, one line per signal, as gdbus monitor prints them."""

    def __init__(self, desktop):
        self.lines = []
        self._lock = threading.Lock()
        self._proc = desktop.spawn(["gdbus", "monitor", "--session", "--dest", BUS_NAME, "--object-path", PATH],
                                   name="gdbus-monitor", stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()
        wait_until(lambda: any("monitoring" in line.lower() for line in self.all()), 10, "gdbus monitor to start")

    def _pump(self):
        for raw in self._proc.stdout:
            with self._lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def all(self):
        with self._lock:
            return list(self.lines)

    def mark(self):
        return len(self.all())

    def wait(self, since, *parts, timeout=5.0):
        """The first line after mark `since` that holds every one of parts; fails after timeout s."""

        def found():
            return next((line for line in self.all()[since:] if all(p in line for p in parts)), None)

        try:
            return wait_until(found, timeout, f"a signal with {parts}")
        except Exception:
            raise AssertionError(f"no signal with {parts} within {timeout:g} s; seen: {self.all()[since:]}")

    def stop(self):
        end_process_group(self._proc)
        self._thread.join(5)
        self._proc.stdout.close()


class MprisTest(user.UserTest):

    def setUp(self):
        super().setUp()
        self.bus = dbus.bus.BusConnection(user.DESKTOP.session_bus)
        self.addCleanup(self.bus.close)

    def start_mpris_player(self, *names):
        player = self.start_with(*names)
        wait_until(lambda: self.bus.name_has_owner(BUS_NAME), 10, "the player's name on the session bus")
        self.proxy = self.bus.get_object(BUS_NAME, PATH)
        self.signals = Signals(user.DESKTOP)
        self.addCleanup(self.signals.stop)
        return player

    def call(self, method, *args, interface=PLAYER):
        return self.proxy.get_dbus_method(method, interface)(*args, timeout=10)

    def get(self, name, interface=PLAYER):
        return self.proxy.Get(interface, name, dbus_interface="org.freedesktop.DBus.Properties", timeout=10)

    def assertStatus(self, status, since, what):
        self.signals.wait(since, "PropertiesChanged", f"'PlaybackStatus': <'{status}'>")
        self.assertEqual(self.get("PlaybackStatus"), status, what)

    def assertTitle(self, title, since, what):
        self.signals.wait(since, "PropertiesChanged", f"'xesam:title': <'{title}'>")
        self.assertEqual(str(self.get("Metadata")["xesam:title"]), title, what)

    def test_a_media_panel_reads_the_player_and_drives_its_transport(self):
        ladder, first, last = user.LADDER_NAME, TONES[0], TONES[2]
        names = [ladder, first[0], last[0]]
        player = self.start_mpris_player(*names)

        with self.subTest("who the player is"):
            self.assertEqual(self.get("Identity", ROOT), "木青播放器")
            self.assertEqual(self.get("DesktopEntry", ROOT), "muqing-player")
            self.assertTrue(self.get("CanRaise", ROOT) and self.get("CanQuit", ROOT))
            self.assertIn("file", list(self.get("SupportedUriSchemes", ROOT)))
            self.assertIn("audio/mpeg", list(self.get("SupportedMimeTypes", ROOT)))
            self.assertIn("audio/x-mpegurl", list(self.get("SupportedMimeTypes", ROOT)))
            self.assertEqual(self.get("PlaybackStatus"), "Stopped")
            self.assertEqual(str(self.get("Metadata")["mpris:trackid"]), NO_TRACK)
            self.assertTrue(self.get("CanPlay") and self.get("CanGoNext") and self.get("CanGoPrevious"))
            self.assertFalse(self.get("CanPause") or self.get("CanSeek"))
            self.assertTrue(self.get("CanControl"))

        with self.subTest("PlayPause with nothing selected plays the first item"):
            mark = self.signals.mark()
            self.call("PlayPause")
            user.Listener.wait_for(LADDER[0], what="the ladder after PlayPause")
            self.assertStatus("Playing", mark, "PlayPause from a stop")
            self.assertTitle(ladder, mark, "the ladder is the track")
            metadata = self.get("Metadata")
            self.assertEqual(str(metadata["xesam:url"]), "file://" + user.FIXTURES[ladder])
            self.assertEqual(int(metadata["mpris:length"]), user.LADDER_SECONDS * SECOND_US)
            self.assertNotEqual(str(metadata["mpris:trackid"]), NO_TRACK)
            self.assertSelected(player, [0], "the first item is selected")
            self.assertTrue(self.get("CanPause") and self.get("CanSeek"))

        with self.subTest("PlayPause pauses: the sink falls silent and the slider holds its second"):
            time.sleep(2.6)
            mark = self.signals.mark()
            self.call("PlayPause")
            paused_at = int(self.get("Position"))
            held = player.value()
            user.Listener.wait_for_silence(1.0, "the pause")
            self.assertStatus("Paused", mark, "PlayPause while playing")
            self.assertEnabled(player.slider, False, "the slider while paused")
            self.assertSilent(1.5, "while paused")
            self.assertEqual(player.value(), held, "the slider holds its second while paused")
            self.assertEqual(int(self.get("Position")), paused_at, "the position holds while paused")
            self.assertGreaterEqual(paused_at, 2 * SECOND_US)

        with self.subTest("PlayPause again resumes from that second"):
            mark = self.signals.mark()
            resumed = user.Listener.now()
            self.call("PlayPause")
            second = paused_at // SECOND_US
            # The first clean tone after the resume tells where it sounds from: a later window would also find
            # the held second in a resume from the ladder's beginning.
            heard = user.Listener.first_clean_tone(resumed, LADDER, what="the first tone after the resume")
            self.assertIn(heard, (LADDER[second], LADDER[second + 1]),
                          f"the resume sounds from second {second} of the ladder")
            user.Listener.wait_for(LADDER[second + 1], what="the ladder's next second after the resume")
            self.assertStatus("Playing", mark, "PlayPause while paused")
            self.assertEnabled(player.slider, True, "the slider after the resume")
            wait_until(lambda: player.value() > held, 2.5, "the slider to count on")

        with self.subTest("SetPosition moves the slider and the sound as a user's seek does"):
            trackid = self.get("Metadata")["mpris:trackid"]
            mark, before = self.signals.mark(), user.Listener.now()
            self.call("SetPosition", trackid, dbus.Int64(9 * SECOND_US))
            self.signals.wait(mark, "Seeked", "9000000")
            user.Listener.wait_for(LADDER[9], timeout=1.5, what="second 9 of the ladder after SetPosition")
            self.assertIn(player.value(), (9, 10), "the slider stands at the new second")
            heard = [f for f in user.Listener.pitches(before, candidates=LADDER) if f is not None]
            self.assertFalse([f for f in heard if LADDER[4] <= f < LADDER[9]],
                             f"nothing between the old place and the new one sounded: {heard}")
            # Another track's id, or a place outside the track, is ignored.
            for args in ((dbus.ObjectPath(NO_TRACK), dbus.Int64(2 * SECOND_US)),
                         (trackid, dbus.Int64(-SECOND_US)), (trackid, dbus.Int64(2**63 - 1))):
                self.call("SetPosition", *args)
            time.sleep(0.3)
            self.assertGreaterEqual(player.value(), 9, "the ignored calls moved nothing")

        with self.subTest("Seek moves on from where the track is"):
            mark = self.signals.mark()
            at = player.value()
            self.call("Seek", dbus.Int64(-5 * SECOND_US))
            self.signals.wait(mark, "Seeked")
            self.assertIn(player.value(), (at - 5, at - 4), "the slider went back five seconds")
            # Offsets at the ends of their range are held to the track.
            self.call("Seek", dbus.Int64(-2**63))
            self.assertEqual(player.value(), 1, "the slider at its start")

        with self.subTest("Next and Previous, wrapping at the ends"):
            for method, row, frequency in (("Next", 1, first[1]), ("Next", 2, last[1]), ("Next", 0, LADDER[0]),
                                           ("Previous", 2, last[1])):
                mark = self.signals.mark()
                self.call(method)
                user.Listener.wait_for(frequency, what=f"{method} to item {row + 1}")
                self.assertSelected(player, [row], f"{method} selects item {row + 1}")
                self.assertTitle(names[row], mark, f"{method} announces the new track")

        with self.subTest("Stop"):
            mark = self.signals.mark()
            self.call("Stop")
            user.Listener.wait_for_silence(1.0, "Stop")
            self.assertStatus("Stopped", mark, "Stop")
            self.assertEnabled(player.slider, False, "the slider after Stop")
            self.assertLessEqual(player.value(), 1, "Stop parks the slider")
            self.assertFalse(self.get("CanSeek"))

        with self.subTest("the keyboard's play key, pressed on the desktop"):
            mark = self.signals.mark()
            player.window.window.activate()
            user.DESKTOP.key("XF86AudioPlay")
            user.Listener.wait_for(last[1], what="the play key after Stop")
            self.assertStatus("Playing", mark, "the play key")
            mark = self.signals.mark()
            user.DESKTOP.key("XF86AudioPlay")
            user.Listener.wait_for_silence(1.0, "the play key pressed again")
            self.assertStatus("Paused", mark, "the play key pressed again")
            mark = self.signals.mark()
            user.DESKTOP.key("XF86AudioNext")
            user.Listener.wait_for(LADDER[0], what="the next key")
            self.assertTitle(ladder, mark, "the next key")

        with self.subTest("the list's edits reach the panel"):
            mark = self.signals.mark()
            player.press("清除列表")
            self.signals.wait(mark, "PropertiesChanged", "'CanGoNext': <false>")
            self.assertFalse(self.get("CanGoNext") or self.get("CanGoPrevious"))
            self.assertEqual(self.get("PlaybackStatus"), "Playing", "clearing the list leaves the sound alone")

        with self.subTest("untrusted arguments change nothing"):
            self.call("Seek", dbus.Int64(2**63 - 1))
            real = user.FIXTURES[first[0]]
            for uri in ("", "tone.mp3", real, "http://localhost" + real, "file://elsewhere" + real,
                        "file://" + real + "%00.txt", "file:///nonexistent/x.mp3", "file:///dev/zero"):
                self.call("OpenUri", uri)
            self.call("Next")
            self.assertTrue(player.program.running(), "the player lives on")
            self.assertEqual(player.items(), [], "none of them reached the list")

        with self.subTest("OpenUri appends the file and plays it"):
            chinese = os.path.join(os.path.dirname(user.FIXTURES[first[0]]), "木青 测试#1.mp3")
            shutil.copy(user.FIXTURES[TONES[1][0]], chinese)
            mark = self.signals.mark()
            self.call("OpenUri", "file://" + urllib.parse.quote(chinese))
            user.Listener.wait_for(TONES[1][1], what="the file opened by its URI")
            self.assertEqual(player.item_names(), ["1.木青 测试#1.mp3"])
            self.assertSelected(player, [0], "the opened file's item is selected")
            self.assertTitle("木青 测试#1.mp3", mark, "OpenUri announces the new track")
            self.assertTrue(self.get("CanGoNext"), "the list has an item again")

        with self.subTest("Raise brings the window back from the tray"):
            player.window.click_control(TRAY)
            wait_until(lambda: not player.window.window.viewable(), 5, "the window to hide into the tray")
            self.call("Raise", interface=ROOT)
            wait_until(lambda: player.window.window.viewable(), 5, "the window to come back")

        with self.subTest("Quit ends the player as 退出 does, also from the tray"):
            player.window.click_control(TRAY)
            wait_until(lambda: not player.window.window.viewable(), 5, "the window to hide into the tray again")
            self.call("Quit", interface=ROOT)
            self.assertExitsWithZero(player, "Quit")
            wait_until(lambda: not self.bus.name_has_owner(BUS_NAME), 5, "the name to leave the bus")

    def metadata_read_by_gdbus(self):
        """The Metadata as a panel's client reads it: gdbus's text of the property, parsed."""
        text = user.DESKTOP.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", PATH,
                                 "--method", "org.freedesktop.DBus.Properties.Get", PLAYER, "Metadata"])
        fields = {}
        for key, value in re.findall(r"'([a-zA-Z]+:[a-zA-Z]+)': <(.*?)>(?=, '|}>,\)$)", text.strip()):
            value = re.sub(r"^(?:int32|uint64|int64|objectpath) ", "", value)
            fields[key] = value
        return text, fields

    def art_files(self):
        return sorted(f for f in os.listdir(user.DESKTOP.runtime_dir) if f.startswith("muqing-player-"))

    def test_the_panel_shows_the_tags_and_the_cover_of_the_track(self):
        tone = TONES[1]
        player = self.start_mpris_player(TAGGED, tone[0])

        with self.subTest("the tags, the Chinese read right, and the cover as a file of the player's own"):
            mark = self.signals.mark()
            player.click(player.items()[0])
            user.Listener.wait_for(TONES[0][1], what="the tagged track")
            self.assertTitle(TAGGED_TITLE, mark, "the title from the tag")
            text, fields = self.metadata_read_by_gdbus()
            self.assertEqual(fields.get("xesam:title"), f"'{TAGGED_TITLE}'", text)
            self.assertEqual(fields.get("xesam:artist"), f"['{TAGGED_ARTIST}']", text)
            self.assertEqual(fields.get("xesam:album"), f"'{TAGGED_ALBUM}'", text)
            self.assertEqual(fields.get("xesam:trackNumber"), str(TAGGED_TRACK), text)
            art = urllib.parse.urlparse(fields.get("mpris:artUrl", "''").strip("'"))
            self.assertEqual(art.scheme, "file", text)
            art_path = urllib.parse.unquote(art.path)
            self.assertEqual(os.path.dirname(art_path), user.DESKTOP.runtime_dir, "the cover lies in the runtime folder")
            with open(art_path, "rb") as f:
                self.assertEqual(f.read(), COVER, "the cover file holds the embedded picture's bytes")
            self.assertEqual(os.stat(art_path).st_mode & 0o777, 0o600)
            self.assertEqual(self.art_files(), [os.path.basename(art_path)])

        with self.subTest("another track replaces the cover: its file is gone"):
            mark = self.signals.mark()
            self.call("Next")
            user.Listener.wait_for(tone[1], what="the next track")
            self.assertTitle(tone[0], mark, "a track without tags is named by its file")
            _, fields = self.metadata_read_by_gdbus()
            self.assertNotIn("mpris:artUrl", fields)
            self.assertFalse(os.path.exists(art_path), "the cover of the track before is removed")
            self.assertEqual(self.art_files(), [])

        with self.subTest("退出 removes the cover of the track that plays"):
            mark = self.signals.mark()
            self.call("Previous")
            self.assertTitle(TAGGED_TITLE, mark, "the tagged track again")
            _, fields = self.metadata_read_by_gdbus()
            art_path = urllib.parse.unquote(urllib.parse.urlparse(fields["mpris:artUrl"].strip("'")).path)
            self.assertTrue(os.path.exists(art_path))
            player.press("退出")
            self.assertExitsWithZero(player, "退出")
            self.assertEqual(self.art_files(), [], "nothing of the player is left in the runtime folder")

    def test_a_second_player_takes_a_name_of_its_own(self):
        first = self.start_mpris_player()
        second = self.start()  # no files to hand over: a window of its own
        instance = f"{BUS_NAME}.instance{second.program.pid}"
        wait_until(lambda: self.bus.name_has_owner(instance), 10, f"{instance} on the session bus")
        bus = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")

        def owner(name):
            return int(bus.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))

        self.assertEqual(owner(BUS_NAME), first.program.pid, "the first player keeps the plain name")
        self.assertEqual(owner(instance), second.program.pid, "the second player owns the name of its pid")
        other = self.bus.get_object(instance, PATH)
        self.assertEqual(other.Get(ROOT, "Identity", dbus_interface="org.freedesktop.DBus.Properties", timeout=10),
                         "木青播放器")
        other.get_dbus_method("Quit", ROOT)(timeout=10)
        self.assertExitsWithZero(second, "Quit through the second player's own name")
        wait_until(lambda: not self.bus.name_has_owner(instance), 5, "the second player's name to leave the bus")
        self.assertEqual(owner(BUS_NAME), first.program.pid, "the first player still answers")
        self.assertTrue(first.program.running())

    def test_the_sound_stream_carries_the_players_name_and_icon(self):
        player = self.start_mpris_player(TONES[0][0])
        player.click(player.items()[0])
        user.Listener.wait_for(TONES[0][1], what="the track")
        streams = user.DESKTOP.run(["pactl", "list", "sink-inputs"])
        self.assertIn('application.name = "木青播放器"', streams)
        self.assertIn('application.icon_name = "muqing-player"', streams)

    def test_the_panels_volume_and_the_mixers_agree(self):
        player = self.start_mpris_player(TONES[0][0])
        player.click(player.items()[0])
        user.Listener.wait_for(TONES[0][1], what="the track")

        def mixer_volume():
            found = re.search(r"\bVolume: front-left: (\d+) ", user.DESKTOP.run(["pactl", "list", "sink-inputs"]))
            return int(found.group(1)) if found else None

        self.proxy.Set(PLAYER, "Volume", dbus.Double(0.4), dbus_interface="org.freedesktop.DBus.Properties",
                       timeout=10)
        wait_until(lambda: mixer_volume() == 26214, 5, "the mixer to show the panel's 40 %")
        self.assertAlmostEqual(float(self.get("Volume")), 0.4, places=4)

        since = self.signals.mark()
        stream = user.DESKTOP.run(["pactl", "list", "short", "sink-inputs"]).split()[0]
        user.DESKTOP.run(["pactl", "set-sink-input-volume", stream, "70%"])
        # Told at the next second's tick at the latest.
        self.signals.wait(since, "PropertiesChanged", "'Volume': <0.69999")  # 70 % on the mixer's steps
        self.assertAlmostEqual(float(self.get("Volume")), 0.7, places=4)

        # Out of range from a panel: held to the mixer's range.
        self.proxy.Set(PLAYER, "Volume", dbus.Double(3.0), dbus_interface="org.freedesktop.DBus.Properties",
                       timeout=10)
        wait_until(lambda: mixer_volume() == 65536, 5, "the mixer to show 100 %")


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
