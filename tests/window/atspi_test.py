#!/usr/bin/python3
"""The window as a screen reader finds it: over AT-SPI, from another process, the real program on a private X server
with Qt's accessibility on. Every control that takes the focus, in the window and the help window, has a name; the
receive button has its label as its name, its state and a press action that works; the pairing code says what it is
for and never holds the token; a scan sent while input is off, and one refused because the receiver's own window is in front (the real X11 poster
refuses it), appear in the recent scans with their outcome and text; the copy button puts the text on the clipboard,
read back by xclip as a paste would; the state directory holds no scan text afterwards.

Run inside `tests/support/on_private_xvfb` and `dbus-run-session` (a private session bus); the session bus starts the accessibility bus
when Qt or this script first asks for it (org.a11y.Bus), so both find the same one.

    atspi_test.py RECEIVER SCANNER
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

RECEIVER, SCANNER = sys.argv[1], sys.argv[2]
HOST = "192.168.1.20"
PHONE = "Pixel 8"
INPUT_OFF_TEXT = "价格 ¥12 😀 atspi-marker-input-off"
REFUSED_TEXT = "atspi-marker-refused 4006381333931"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def wait_for(probe, seconds=60.0, step=0.2):
    deadline = time.monotonic() + seconds
    while True:
        result = probe()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(step)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def walk(node):
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from walk(child)


def states(node):
    return {state.value_nick for state in node.get_state_set().get_states()}


def actions(node):
    return [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]


def act(node, name):
    Atspi.Action.do_action(node, actions(node).index(name))


def find(application, role, name=None):
    for node in walk(application):
        if node.get_role_name() == role and (name is None or node.get_name() == name):
            return node
    return None


def application():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(index)
        if child is not None and child.get_name() == "Ostrelle":
            return child
    return None


def scan(uri, text):
    finished = subprocess.run([SCANNER, "--connect", "127.0.0.1", "--device", PHONE, uri, text],
                              capture_output=True, text=True, timeout=30)
    return finished.stdout


def rows(application):
    tree = find(application, "tree", "Recent scans")
    if tree is None:
        return []
    return [cell.get_name() for cell in walk(tree) if cell.get_role_name() == "table cell"]


def main():
    state = tempfile.mkdtemp(prefix="ostrelle-atspi-")
    port = free_port()
    environment = dict(os.environ, LANGUAGE="en", QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    common = ["--state-dir", state, "--port", str(port), "--host", HOST]

    # The pairing URI, from a headless start on the same state directory.
    headless = subprocess.Popen([RECEIVER, "--no-ui", *common], stdout=subprocess.PIPE, text=True, env=environment)
    uri = headless.stdout.readline().strip()
    headless.send_signal(signal.SIGTERM)
    headless.wait(timeout=30)
    token = open(os.path.join(state, "pair-token")).read().strip()

    receiver = subprocess.Popen([RECEIVER, *common], env=environment)
    try:
        app = wait_for(application)
        check(app is not None, "the program shows on the accessibility bus")
        if app is None:
            return 1
        button = wait_for(lambda: find(app, "push button", "Receive scans"))
        check(button is not None, "the receive button is a button named by its label")

        unnamed = [node.get_role_name() for node in walk(app)
                   if "focusable" in states(node) and "showing" in states(node) and not node.get_name().strip()]
        check(not unnamed, "every control that takes the focus has a name (unnamed: %s)" % unnamed)
        code = find(app, "image")
        check(code is not None and code.get_name().startswith("Pairing code"), "the QR code says it pairs the phone")
        check(all(token not in node.get_name() and token not in (node.get_description() or "") for node in walk(app)),
              "the token is in no name or description")
        check(find(app, "text", "Linux IP address:") is not None, "the host field is named by its label")

        # Input off: the scan is listed as not typed.
        check("checked" not in states(button), "the button is not checked while input is off")
        check("Press" in actions(button), "the button offers a press action")
        scan(uri, INPUT_OFF_TEXT)
        wanted = "Not typed: receiving was off: " + INPUT_OFF_TEXT
        check(wait_for(lambda: any(name.startswith(wanted) for name in rows(app)), 10),
              "the scan sent while input is off is listed with its outcome and text")

        # The press action arms; with the receiver's own window focused, the X11 poster refuses the scan.
        act(button, "Press")
        check(wait_for(lambda: button.get_name() == "Stop receiving" and "checked" in states(button), 10),
              "the press action arms: checked, named by its new label")
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(receiver.pid)],
                                capture_output=True, text=True, timeout=30).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True, timeout=30)
        replies = scan(uri, REFUSED_TEXT)
        check('"not_ready"' in replies, "the scan with the receiver's own window in front is refused")
        check(wait_for(lambda: any(name.startswith("Refused: ") and REFUSED_TEXT in name for name in rows(app)), 10),
              "the refused scan is listed with its reason and text")

        # The newest is selected: the copy button puts its text on the clipboard, as a paste gets it.
        copy = find(app, "push button", "Copy")
        act(copy, "Press")
        pasted = wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                                 timeout=10).stdout.decode(), 5)
        check(pasted == REFUSED_TEXT, "the copy button puts exactly the text on the clipboard (%r)" % pasted)

        # The help window: its text and its start-at-login choice have names too.
        act(find(app, "push button", "Help"), "Press")
        help_text = wait_for(lambda: find(app, "text", "Help"), 10)
        check(help_text is not None, "the help window's text is named")
        unnamed = [node.get_role_name() for node in walk(app)
                   if "focusable" in states(node) and "showing" in states(node) and not node.get_name().strip()]
        check(not unnamed, "every control that takes the focus, the help window's too, has a name (unnamed: %s)"
              % unnamed)
    finally:
        receiver.send_signal(signal.SIGTERM)
        check(receiver.wait(timeout=30) == 0, "the program ends normally")

    for folder, _, files in os.walk(state):
        for name in files:
            data = open(os.path.join(folder, name), "rb").read()
            check(b"atspi-marker" not in data and "atspi-marker".encode("utf-16-le") not in data,
                  "no scan text in " + name)
    subprocess.run(["rm", "-rf", state])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
