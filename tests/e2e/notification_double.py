#!/usr/bin/env python3
"""A stand-in for a desktop's notification service (org.freedesktop.Notifications) on a private session bus.

It writes every Notify call to a log file, one JSON object a line, answers with increasing IDs, and offers body
markup unless told not to. With --click-after-ms N it invokes the "default" action of each notice N ms after it came.

usage: notification_double.py LOG [--no-markup] [--click-after-ms N]
"""
import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    return int(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus, arguments):
        super().__init__(bus, PATH)
        self.arguments = arguments
        self.log_file = open(arguments.log, "a", buffering=1)
        self.last_id = 0

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        capabilities = ["body", "actions"]
        if not self.arguments.no_markup:
            capabilities.append("body-markup")
        return capabilities

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["notification_double", "ostrelle", "1", "1.2"]

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        notice = self.last_id
        self.log_file.write(json.dumps({
            "app_name": str(app_name), "replaces_id": int(replaces_id), "app_icon": str(app_icon),
            "summary": str(summary), "body": str(body), "actions": plain(actions), "hints": plain(hints),
            "expire_timeout": int(expire_timeout), "id": notice}) + "\n")
        if self.arguments.click_after_ms is not None:
            GLib.timeout_add(self.arguments.click_after_ms, lambda: self.ActionInvoked(notice, "default") and False)
        return dbus.UInt32(notice)

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notice):
        pass

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, notice, action):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--no-markup", action="store_true")
    parser.add_argument("--click-after-ms", type=int)
    arguments = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Notifications(bus, arguments)
    name = dbus.service.BusName(BUS_NAME, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del service, name


if __name__ == "__main__":
    main()
