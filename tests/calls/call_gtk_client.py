#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A call window in a toolkit that answers the accessibility bus's one-call search of a subtree:
# a push button, a toggle button and a check box nested among labels and a text field, and one
# button after them in a second box. Prints "ready" once its window is shown.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Gtk call")
outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
row = Gtk.Box()
row.add(Gtk.Label(label="Weekly sync"))
row.add(Gtk.Button(label="Mute"))
inner = Gtk.Box()
inner.add(Gtk.ToggleButton(label="Stop video"))
inner.add(Gtk.Entry())
row.add(inner)
outer.add(row)
outer.add(Gtk.CheckButton(label="Raise hand"))
outer.add(Gtk.Label(label="Alice Example"))
outer.add(Gtk.Button(label="Leave call"))
window.add(outer)
window.connect("destroy", Gtk.main_quit)
window.show_all()


def ready():
    print("ready", flush=True)
    return False


GLib.timeout_add(200, ready)
sys.exit(Gtk.main())
