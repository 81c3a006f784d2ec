#!/usr/bin/python3
"""A tray for a desktop that has none: a StatusNotifierWatcher on the session bus that, like a
desktop's panel, keeps the items that register and clicks them when told.

    tray_host.py

Prints "ready" once it owns the watcher's name, then "registered SERVICE/PATH" for every item
that registers and "activated" for every click. Reads commands on standard input, one a line:
"activate" clicks the item that registered last. Ends when standard input closes.

Start it on the session bus before the program looks for a tray (scripts/corvanta_ui.py does,
for the tests and screenshots that open the quick-access panel from its tray icon).
"""

import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Watcher:
    def __init__(self, connection):
        self.connection = connection
        self.items = []  # (bus name, object path), in the order they registered

    def method_call(self, connection, sender, _path, _interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (given,) = parameters.unpack()
            # An item names its bus name, or only its object path on the caller's connection.
            item = (sender, given) if given.startswith("/") else (given, "/StatusNotifierItem")
            self.items.append(item)
            invocation.return_value(None)
            connection.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
            say(f"registered {item[0]}{item[1]}")
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def get_property(self, _connection, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [service + path for service, path in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def activate(self):
        if not self.items:
            say("no item")
            return
        service, path = self.items[-1]
        self.connection.call_sync(service, path, "org.kde.StatusNotifierItem", "Activate",
                                  GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
        say("activated")


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(connection)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(WATCHER_PATH, info, watcher.method_call, watcher.get_property, None)

    def lost(*_):
        say("the watcher's name is taken")
        loop.quit()

    Gio.bus_own_name_on_connection(connection, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: say("ready"), lost)

    def command(channel, condition):
        line = channel.readline() if condition & GLib.IO_IN else ""
        if not line:
            loop.quit()
            return False
        if line.strip() == "activate":
            try:
                watcher.activate()
            except GLib.Error as error:
                say(f"no click: {error.message}")
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, command)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
