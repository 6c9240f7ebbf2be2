"""A program's accessibility tree (AT-SPI) read the way a screen reader reads it, on a test desktop started
with Desktop(accessibility=True).

Debian's python3-pyatspi (PyGObject with Atspi 2.0; see scripts/install-deps).
"""

import contextlib
import os
import warnings

from desktop import DesktopError, wait_until


class Accessible:
    """One object of a program's accessibility tree (AT-SPI), read live on every call."""

    def __init__(self, reader, obj):
        self.reader, self.obj = reader, obj

    def __repr__(self):
        return f"<{self.role} {self.name!r}>"

    # libatspi hands out one object per remote object, so identity is equality.
    def __eq__(self, other):
        return isinstance(other, Accessible) and self.obj == other.obj

    def __hash__(self):
        return hash(self.obj)

    @property
    def name(self):
        return self.obj.get_name() or ""

    @property
    def role(self):
        """The role as AT-SPI names it: "push button", "slider", "list", "list item", "label", ..."""
        return self.obj.get_role_name()

    def states(self):
        """The state set as AT-SPI's nicknames: {"enabled", "sensitive", "focused", "selected", ...}."""
        Atspi = self.reader.Atspi
        return {Atspi.StateType(s).value_nick for s in self.obj.get_state_set().get_states()}

    def enabled(self):
        return {"enabled", "sensitive"} <= self.states()

    def children(self):
        children = (self.obj.get_child_at_index(i) for i in range(self.obj.get_child_count()))
        return [Accessible(self.reader, child) for child in children if child is not None]

    def walk(self):
        yield self
        for child in self.children():
            yield from child.walk()

    def find_all(self, role=None, name=None):
        return [a for a in self.walk() if (role is None or a.role == role) and (name is None or a.name == name)]

    def find(self, role=None, name=None):
        """The first object (depth first) of that role and/or name; DesktopError when there is none."""
        found = self.find_all(role, name)
        if not found:
            raise DesktopError(f"no {role or 'object'} named {name!r} under {self!r}")
        return found[0]

    def value(self):
        """(current, minimum, maximum) of the Value interface."""
        return (self.obj.get_current_value(), self.obj.get_minimum_value(), self.obj.get_maximum_value())

    def text(self):
        """What the Text interface holds ("" for an object without one)."""
        if "Text" not in self.obj.get_interfaces():
            return ""
        return self.obj.get_text(0, -1) or ""

    def extents(self):
        """(x, y, width, height) on the screen."""
        r = self.obj.get_extents(self.reader.Atspi.CoordType.SCREEN)
        return r.x, r.y, r.width, r.height

    def centre(self):
        x, y, width, height = self.extents()
        return x + width // 2, y + height // 2


class ScreenReader:
    """Reads the programs of an accessibility desktop (Desktop(accessibility=True)) the way a screen reader
    does: names, roles, states, values and text from the AT-SPI tree that the toolkit exposes.

    libatspi connects to the accessibility bus of the first desktop it is used with, for the rest of the
    process: one accessibility desktop per test process.
    """

    _bus = None

    def __init__(self, desktop):
        if not desktop.session_bus:
            raise DesktopError("the desktop was started without accessibility=True")
        if ScreenReader._bus not in (None, desktop.session_bus):
            raise DesktopError("libatspi stays on the first accessibility bus it reached: one desktop per process")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.session_bus
        os.environ["DISPLAY"] = f":{desktop.display}"
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        with warnings.catch_warnings():
            # PyGObject's importer predates exec_module; unittest would print its ImportWarning.
            warnings.simplefilter("ignore", ImportWarning)
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi
        self.Atspi = Atspi
        Atspi.init()
        ScreenReader._bus = desktop.session_bus

    def applications(self):
        root = self.Atspi.get_desktop(0)
        return [Accessible(self, root.get_child_at_index(i)) for i in range(root.get_child_count())]

    def applications_of(self, pids):
        """The application objects of those of the processes pids that are on the accessibility bus."""
        found = []
        for app in self.applications():
            with contextlib.suppress(Exception):
                if app.obj.get_process_id() in pids:
                    found.append(app)
        return found

    def application(self, pid, timeout=20):
        """The application object of the process pid, once it is registered on the accessibility bus."""

        def registered():
            for app in self.applications():
                with contextlib.suppress(Exception):
                    if app.obj.get_process_id() == pid and app.children():
                        return app
            return None

        return wait_until(registered, timeout, f"process {pid} on the accessibility bus", interval=0.2)
