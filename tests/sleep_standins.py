#!/usr/bin/python3
"""Stand-ins for the XDG desktop portal's Inhibit and for logind's Inhibit, each on a bus of the test's own,
recording on standard output, a line each, what the player asks and when it lets go:

  ready
  portal inhibit <flags> <reason> <request path>
  portal close <request path>          the player closed its request
  portal dropped <request path>        the player left the bus while holding it (the real portal drops it)
  logind inhibit <what> <who> <why> <mode>
  logind released                      every copy of the descriptor handed out is closed

usage: sleep_standins.py [--portal SESSION_BUS_ADDRESS] [--logind SYSTEM_BUS_ADDRESS]
"""
import argparse
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class PortalRequest(dbus.service.Object):
    def __init__(self, portal, path, sender):
        super().__init__(portal.bus, path)
        self.portal, self.path, self.sender = portal, path, sender

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        say(f"portal close {self.path}")
        self.portal.forget(self, dropped=False)


class Portal(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.requests = []
        self.count = 0
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus",
                                "org.freedesktop.DBus", "/org/freedesktop/DBus")

    @dbus.service.method("org.freedesktop.portal.Inhibit", in_signature="sua{sv}", out_signature="o",
                         sender_keyword="sender")
    def Inhibit(self, window, flags, options, sender=None):
        self.count += 1
        caller = sender[1:].replace(".", "_")
        path = f"/org/freedesktop/portal/desktop/request/{caller}/t{self.count}"
        self.requests.append(PortalRequest(self, path, sender))
        say(f"portal inhibit {int(flags)} {options.get('reason', '')} {path}")
        return dbus.ObjectPath(path)

    def owner_changed(self, name, old, new):
        if new:
            return
        for request in [r for r in self.requests if r.sender == name]:
            say(f"portal dropped {request.path}")
            self.forget(request, dropped=True)

    def forget(self, request, dropped):
        self.requests.remove(request)
        request.remove_from_connection()


class Logind(dbus.service.Object):
    def __init__(self, bus):
        self.name = dbus.service.BusName("org.freedesktop.login1", bus)
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        say(f"logind inhibit {what} {who} {why} {mode}")
        # The caller gets the pipe's write end; the read end sees the pipe hang up once every copy of it is
        # closed, by the player or, when the player is killed, by the kernel.
        read_end, write_end = os.pipe()
        handed = dbus.types.UnixFd(write_end)  # a copy of its own
        os.close(write_end)

        def hung_up(fd, condition):
            say("logind released")
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, hung_up)
        return handed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--portal")
    parser.add_argument("--logind")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    keep = []
    if args.portal:
        keep.append(Portal(dbus.bus.BusConnection(args.portal)))
    if args.logind:
        keep.append(Logind(dbus.bus.BusConnection(args.logind)))
    say("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
