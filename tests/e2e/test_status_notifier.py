"""The player's tray icon in a StatusNotifier tray, as KDE Plasma, GNOME's AppIndicator extension and most
Wayland desktops have it: Debian's status-notifier-watcher on a private session bus and a small host written
here, which registers with the watcher and reads and clicks the items as a panel does.

Usage: test_status_notifier.py /path/to/muqing-player [unittest options]
"""

import os
import signal
import sys
import time
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, artifacts_dir, end_on_termination, program_from_argv, wait_until  # noqa: E402
from player import EXIT, TRAY, PlayerWindow  # noqa: E402

BINARY = None
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
# How long a restarted watcher may stay without the player's item before the window must be back.
BACK_WITHIN = 2.0


class StatusNotifierHost:
    """A panel's side of the protocol: registered with the watcher, it lists, reads and activates items."""

    def __init__(self, address):
        self.bus = dbus.bus.BusConnection(address)
        self.name = f"org.kde.StatusNotifierHost-{os.getpid()}"
        self.bus.request_name(self.name)

    def close(self):
        self.bus.close()

    def watcher_answers(self):
        try:
            self.watcher_property("ProtocolVersion")
            return True
        except dbus.DBusException:
            return False

    def watcher_property(self, name):
        watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
        return dbus.Interface(watcher, dbus.PROPERTIES_IFACE).Get(WATCHER, name)

    def register(self):
        watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
        dbus.Interface(watcher, WATCHER).RegisterStatusNotifierHost(self.name)

    def items(self):
        """The registered items as (bus name, object path)."""
        try:
            entries = self.watcher_property("RegisteredStatusNotifierItems")
        except dbus.DBusException:
            return []
        items = []
        for entry in entries:
            service, slash, path = str(entry).partition("/")
            items.append((service, "/" + path if slash else "/StatusNotifierItem"))
        return items

    def item(self, service, path):
        return self.bus.get_object(service, path, introspect=False)

    def properties(self, service, path):
        return dbus.Interface(self.item(service, path), dbus.PROPERTIES_IFACE).GetAll(ITEM)

    def activate(self, service, path):
        dbus.Interface(self.item(service, path), ITEM).Activate(0, 0)

    def process_id(self, service):
        daemon = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus", introspect=False)
        try:
            return int(dbus.Interface(daemon, "org.freedesktop.DBus").GetConnectionUnixProcessID(service))
        except dbus.DBusException:
            return None


class StatusNotifierTest(unittest.TestCase):

    def setUp(self):
        self.desktop = Desktop(session_bus=True, artifacts=artifacts_dir(BINARY), name=self.id().rsplit(".", 1)[-1])
        self.desktop.__enter__()
        self.addCleanup(self.desktop.close)
        self.host = StatusNotifierHost(self.desktop.session_bus)
        self.addCleanup(self.host.close)
        self.watcher = None
        # Warm-up: the watcher started and killed once, so that a restart in the test starts from warm files.
        self.start_watcher()
        self.kill_watcher()
        self.start_watcher()
        self.program = self.desktop.start_program(BINARY)
        self.addCleanup(self.program.stop)
        self.player = PlayerWindow(self.desktop, self.program)

    def start_watcher(self):
        self.watcher = self.desktop.spawn(["status-notifier-watcher"], name="status-notifier-watcher")
        wait_until(self.host.watcher_answers, 10, "the StatusNotifierWatcher to answer")
        # A panel registers with every watcher that comes.
        self.host.register()

    def kill_watcher(self):
        os.kill(self.watcher.pid, signal.SIGKILL)
        self.watcher.wait(timeout=5)
        wait_until(lambda: not self.host.watcher_answers(), 5, "the watcher's name to leave the bus")

    def player_items(self):
        """The registered items that the player's process serves."""
        return [(service, path) for service, path in self.host.items()
                if self.host.process_id(service) == self.program.pid]

    def hidden(self):
        return not self.player.window.viewable() and self.player.id not in self.desktop.client_list()

    def hide(self):
        self.player.click_control(TRAY)
        wait_until(self.hidden, 5, "the window to be hidden")
        items = wait_until(self.player_items, 5, "the player's item at the watcher")
        self.assertEqual(len(items), 1, f"one item: {items}")
        return items[0]

    def iconic(self):
        return ("Iconic" in self.player.window.prop("WM_STATE")
                and self.player.id in self.desktop.client_list())

    def test_one_item_titled_with_the_players_name_activate_brings_the_window_back(self):
        item = self.hide()
        properties = self.host.properties(*item)
        self.assertEqual(str(properties["Title"]), "木青播放器")
        self.assertEqual(str(properties["Id"]), "muqing-player")
        self.assertEqual(str(properties["Status"]), "Active")
        sizes = sorted((int(w), int(h)) for w, h, _ in properties["IconPixmap"])
        self.assertIn((16, 16), sizes)
        self.assertIn((32, 32), sizes)
        for width, height, argb in properties["IconPixmap"]:
            self.assertEqual(len(argb), width * height * 4, f"the {width}x{height} image's ARGB bytes")
        self.assertNotIn("ToolTip", properties, "the icon has no tip text")

        self.host.activate(*item)
        wait_until(self.player.window.viewable, 5, "the window to come back")
        self.assertEqual(self.player_items(), [item], "the item stays while the window shows")
        self.player.click_control(TRAY)
        wait_until(self.hidden, 5, "the window to be hidden again")
        self.assertEqual(self.player_items(), [item], "hidden again, still one item")

    def test_a_restarted_watcher_gets_the_item_again_and_a_lost_one_brings_the_window_back(self):
        item = self.hide()
        with self.subTest("the watcher killed and started again"):
            self.kill_watcher()
            killed = time.monotonic()
            self.start_watcher()
            # Timed from the moment the new watcher answers: its own start-up is the machine's, not the player's.
            answered = time.monotonic()
            wait_until(lambda: self.player_items() or not self.hidden(), BACK_WITHIN,
                       "the item registered again, or the window back")
            print(f"\nstatus notifier: the watcher answered {answered - killed:.2f} s after the kill, the item "
                  f"was back {time.monotonic() - answered:.2f} s after that", file=sys.stderr)
            self.assertEqual(self.player_items(), [item], "the item is registered again")
            self.assertTrue(self.hidden(), "the window stays in the tray that took the icon back")
            self.host.activate(*item)
            wait_until(self.player.window.viewable, 5, "the window to come back by the item")
            self.player.click_control(TRAY)
            wait_until(self.hidden, 5, "the window to be hidden again")

        with self.subTest("the watcher gone for good"):
            self.kill_watcher()
            wait_until(self.iconic, BACK_WITHIN + 1, "the window back, minimised, in the window list")
            self.desktop.screenshot("status-notifier-lost")
            self.player.window.activate()
            wait_until(self.player.window.viewable, 5, "the window to be restored")
            self.player.settled_frame()
            self.player.click_control(EXIT)
            self.assertEqual(self.program.wait(10), 0, self.program.log())


if __name__ == "__main__":
    BINARY = program_from_argv()
    end_on_termination()
    unittest.main(verbosity=2)
