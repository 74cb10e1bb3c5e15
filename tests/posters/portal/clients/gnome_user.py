# The user at a headless GNOME: keeps a keyboard on the seat and says yes to every remote desktop dialog.
# A headless mutter has no keyboard until a virtual one exists: the first key of a portal session would be lost and
# the focused window would lose its focus whenever a portal session ends. One mutter remote desktop session with a
# virtual keyboard, held open as long as this runs, is the physical keyboard of a real desktop. The portal's dialog
# takes no keys sent through mutter, so it is answered the way a screen reader would: over the accessibility bus,
# turning on "Allow remote interaction" and pressing "Share". Writes READY_FILE once the keyboard exists, and a line
# to standard output for every dialog answered.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

MUTTER = "org.gnome.Mutter.RemoteDesktop"
SHIFT = 0xFFE1
POLL = 0.02
SETTLE = 0.15
CLOSING = 1.5


def hold_keyboard():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    remote_desktop = Gio.DBusProxy.new_sync(bus, 0, None, MUTTER, "/org/gnome/Mutter/RemoteDesktop", MUTTER)
    path = remote_desktop.call_sync("CreateSession", None, 0, -1, None).unpack()[0]
    session = Gio.DBusProxy.new_sync(bus, 0, None, MUTTER, path, MUTTER + ".Session")
    session.call_sync("Start", None, 0, -1, None)
    # The seat takes the keyboard, and a window its focus, at the first key.
    for pressed in (True, False):
        session.call_sync("NotifyKeyboardKeysym", GLib.Variant("(ub)", (SHIFT, pressed)), 0, -1, None)
    return session


def descendants(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for index in range(node.get_child_count()):
        yield from descendants(node.get_child_at_index(index), depth + 1)


def dialog():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_name() != "xdg-desktop-portal-gnome":
            continue
        for frame_index in range(app.get_child_count()):
            frame = app.get_child_at_index(frame_index)
            if (frame is not None and frame.get_role_name() == "frame" and frame.get_name() == "Remote desktop"
                    and frame.get_state_set().contains(Atspi.StateType.VISIBLE)):
                return frame
    return None


def answer(frame):
    # The dialog is read once it has settled: read while it is still being built, the switch may show a state that
    # it is about to leave, and a switch turned off by mistake makes "Share" grant no keyboard.
    time.sleep(SETTLE)
    nodes = list(descendants(frame))
    switches = [node for node in nodes if node.get_role_name() in ("check box", "toggle button", "switch")]
    shares = [node for node in nodes if node.get_role_name() == "push button" and "Share" in node.get_name()]
    if not switches or not shares:
        return False
    switch = switches[0]
    deadline = time.monotonic() + 5
    while not switch.get_state_set().contains(Atspi.StateType.CHECKED):
        if time.monotonic() > deadline:
            return False
        Atspi.Action.do_action(switch, 0)
        # "Share" grants the keyboard only once the dialog has seen the switch turned on.
        wait_until = time.monotonic() + 1
        while not switch.get_state_set().contains(Atspi.StateType.CHECKED) and time.monotonic() < wait_until:
            time.sleep(POLL)
    Atspi.Action.do_action(shares[0], 0)
    return True


def main():
    ready_file = sys.argv[1]
    session = hold_keyboard()  # noqa: F841 (held open while this runs)
    Atspi.init()
    with open(ready_file, "w", encoding="utf-8") as out:
        out.write("ready\n")
    answered = set()  # the dialogs answered, by their paths on the accessibility bus
    while True:
        try:
            frame = dialog()
            if frame is not None and frame.path not in answered and answer(frame):
                answered.add(frame.path)
                print("answered a dialog", flush=True)
                # GTK 4.8 can crash when asked about a window it is tearing down (a null object path): no question
                # while the dialog goes.
                time.sleep(CLOSING)
        except GLib.Error as error:  # a dialog that closed while it was read
            print("while answering:", error.message, file=sys.stderr, flush=True)
        time.sleep(POLL)


main()
