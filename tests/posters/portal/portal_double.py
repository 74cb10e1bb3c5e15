#!/usr/bin/env python3
"""A stand-in for xdg-desktop-portal's RemoteDesktop interface on a private session bus, for the portal poster's tests.

It answers as the real portal does: each request returns a Request object path at once and later emits Response on
it. It writes every call it receives to a log file, one JSON object a line, and can refuse consent, close the session
after a number of keys, or refuse one keysym.

usage: portal_double.py LOG [--refuse] [--close-after N] [--reject-keysym K]
"""
import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
DESKTOP_PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
KEYBOARD = 1


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal
        self.open = True

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.log({"call": "Close"})
        self.open = False

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    return int(value)


class Portal(dbus.service.Object):
    def __init__(self, bus, arguments):
        super().__init__(bus, DESKTOP_PATH)
        self.bus = bus
        self.arguments = arguments
        self.log_file = open(arguments.log, "a", buffering=1)
        self.sessions = {}
        self.devices = {}
        self.tokens_issued = 0
        self.keys = 0

    def log(self, entry):
        self.log_file.write(json.dumps(entry) + "\n")

    def request(self, sender, options, respond):
        """The Request object for this call, whose Response goes out once the method has returned."""
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)

        def emit():
            response, results = respond()
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.timeout_add(20, emit)
        return dbus.ObjectPath(path)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.log({"call": "CreateSession", "options": plain(options)})
        token = str(options["session_handle_token"])
        path = "/org/freedesktop/portal/desktop/session/%s/%s" % (sender[1:].replace(".", "_"), token)
        self.sessions[path] = Session(self.bus, path, self)
        return self.request(sender, options, lambda: (0, {"session_handle": path}))

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session_handle, options, sender=None):
        self.log({"call": "SelectDevices", "session": str(session_handle), "options": plain(options)})
        self.devices[str(session_handle)] = plain(options)
        return self.request(sender, options, lambda: (0, {}))

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        selected = self.devices.get(str(session_handle), {})
        restored = selected.get("restore_token", "") == "token-%d" % self.tokens_issued and self.tokens_issued > 0
        self.log({"call": "Start", "session": str(session_handle), "dialog": not restored})

        def respond():
            if self.arguments.refuse and not restored:
                return 1, {}
            self.tokens_issued += 1
            results = {"devices": dbus.UInt32(selected.get("types", KEYBOARD))}
            if selected.get("persist_mode", 0) == 2:
                results["restore_token"] = "token-%d" % self.tokens_issued
            return 0, results

        return self.request(sender, options, respond)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state):
        session = self.sessions.get(str(session_handle))
        if session is None or not session.open:
            raise dbus.exceptions.DBusException("No such session", name="org.freedesktop.DBus.Error.AccessDenied")
        if self.arguments.reject_keysym is not None and int(keysym) == self.arguments.reject_keysym:
            raise dbus.exceptions.DBusException("Cannot type", name="org.freedesktop.DBus.Error.Failed")
        self.log({"call": "NotifyKeyboardKeysym", "keysym": int(keysym), "state": int(state)})
        if state == 0:
            self.keys += 1
            if self.arguments.close_after is not None and self.keys == self.arguments.close_after:
                session.open = False
                session.Closed(dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == REMOTE_DESKTOP and name == "AvailableDeviceTypes":
            return dbus.UInt32(KEYBOARD | 2)
        if interface == REMOTE_DESKTOP and name == "version":
            return dbus.UInt32(2)
        raise dbus.exceptions.DBusException("No such property", name="org.freedesktop.DBus.Error.InvalidArgs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--close-after", type=int)
    parser.add_argument("--reject-keysym", type=lambda text: int(text, 0))
    arguments = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, arguments)
    name = dbus.service.BusName(BUS_NAME, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
