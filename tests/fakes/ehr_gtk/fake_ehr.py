#!/usr/bin/python3
"""A stand-in EHR main window in GTK 3 for the accessibility backend's tests.

Its controls carry accessible ids and roles like the EHR's: a navigation list
whose rows are tree items, buttons, an editable and a read-only entry, a check
box. It prints one line per event on standard output ("clicked Nytt",
"selected Recept", ...) and reads commands from standard input:
  destroy NAME   removes the button NAME
  storm MS       for MS milliseconds moves the focus and changes texts as
                 fast as it can, so that events stream out; then "storm N"
  focus ID       gives the keyboard focus to the control with id ID
  dump           with a note form: one line per heading with its field's text
  quit           ends
With "--note-form H1,H2,..." it also shows an open note form with those
headings (note_form.py).
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
from gi.repository import Atk, GLib, Gtk  # noqa: E402

sys.dont_write_bytecode = True  # nothing is written beside the sources
from standin import say, serve  # noqa: E402
from note_form import NoteForm  # noqa: E402


def set_id(widget, aid):
    widget.get_accessible().set_accessible_id(aid)


class StandIn:
    def __init__(self, headings=None):
        self.win = Gtk.Window(title="TakeCare - Journal")
        self.win.set_wmclass("fake_ehr", "DyalogStandIn")
        self.win.set_default_size(700, 500)
        self.win.move(40, 40)
        box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
        self.win.add(box)

        nav = Gtk.ListBox()
        nav.get_accessible().set_name("Navigering")
        for name in ("Journaltext", "Recept", "Bokningar"):
            row = Gtk.ListBoxRow()
            row.add(Gtk.Label(label=name))
            acc = row.get_accessible()
            acc.set_name(name)
            acc.set_role(Atk.Role.TREE_ITEM)
            nav.add(row)
        nav.connect("row-selected", lambda _b, r: r and say("selected " + r.get_accessible().get_name()))
        box.pack_start(nav, False, False, 0)

        right = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        box.pack_start(right, True, True, 0)
        self.buttons = {}
        for name, aid in (("Nytt", "btn_new"), ("Patientuppgifter", "btn_patient")):
            b = Gtk.Button(label=name)
            set_id(b, aid)
            b.connect("clicked", lambda _b, n=name: say("clicked " + n))
            right.pack_start(b, False, False, 0)
            self.buttons[name] = b

        self.by_id = {}
        for aid, label, text, editable in (("1436", "Sök patient", "", True),
                                          ("1433", "Personnummer", "19450101-1234", False),
                                          ("storm_a", "Anteckning A", "", True),
                                          ("storm_b", "Anteckning B", "", True)):
            e = Gtk.Entry()
            e.set_text(text)
            e.set_editable(editable)
            e.get_accessible().set_name(label)
            set_id(e, aid)
            right.pack_start(e, False, False, 0)
            self.by_id[aid] = e
        check = Gtk.CheckButton(label="Akut")
        set_id(check, "3001")
        check.connect("toggled", lambda c: say("toggled %d" % int(c.get_active())))
        right.pack_start(check, False, False, 0)
        self.by_id["3001"] = check

        self.form = None
        if headings:
            self.win.set_default_size(1000, 900)
            self.form = NoteForm(headings)
            right.pack_start(self.form.box, True, True, 0)

        self.win.connect("destroy", Gtk.main_quit)
        self.win.show_all()

    def storm(self, ms):
        end = GLib.get_monotonic_time() + ms * 1000
        state = {"n": 0}
        a, b = self.by_id["storm_a"], self.by_id["storm_b"]

        def step():
            n = state["n"] = state["n"] + 1
            (a if n % 2 else b).grab_focus()
            (b if n % 2 else a).set_text("rad %d" % n)
            if GLib.get_monotonic_time() < end:
                return True
            say("storm %d" % n)
            return False

        GLib.timeout_add(1, step)

    def command(self, line):
        cmd, _, arg = line.partition(" ")
        if cmd == "destroy" and arg in self.buttons:
            self.buttons.pop(arg).destroy()
            say("destroyed " + arg)
        elif cmd == "storm":
            self.storm(int(arg))
        elif cmd == "focus" and arg in self.by_id:
            self.win.present()
            self.by_id[arg].grab_focus()
            say("focused " + arg)
        elif cmd == "dump" and self.form:
            self.form.dump()


def main():
    headings = None
    if len(sys.argv) > 2 and sys.argv[1] == "--note-form":
        headings = sys.argv[2].split(",")
    serve(StandIn(headings).command)


if __name__ == "__main__":
    main()
