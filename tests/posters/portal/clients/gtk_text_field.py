# A GTK 4 text field, the focused client of the desktop tests: keeps its whole text in TEXT_FILE after every change
# (written aside and renamed, so a reader never sees half of it) and whether its window is active in ACTIVE_FILE.
# A multi-line field, so that Enter and Tab arrive as characters too.
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gtk  # noqa: E402


def replace(path, text):
    aside = path + ".new"
    with open(aside, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(aside, path)


def main():
    text_file, active_file = sys.argv[1], sys.argv[2]
    replace(text_file, "")

    def activate(app):
        window = Gtk.ApplicationWindow(application=app, title="typing target")
        field = Gtk.TextView()
        window.set_child(field)
        buffer = field.get_buffer()
        buffer.connect("changed", lambda b: replace(text_file, b.get_text(b.get_start_iter(), b.get_end_iter(), True)))
        window.connect("notify::is-active", lambda w, _: replace(active_file, "1" if w.is_active() else "0"))
        window.present()
        field.grab_focus()

    app = Gtk.Application(application_id="org.example.TypingTarget")
    app.connect("activate", activate)
    app.run([])


main()
