#!/usr/bin/python3
"""A stand-in EHR calendar window in GTK 3: the free-time search panel.

Three lists (time types, resources, found times), the buttons "Sök tider",
"7 dagar framåt" and "7 dagar bakåt", the from-date field and the weekday
boxes "Må".."Sö". A search fills the found times from a slot table (two
times on every weekday of the coming five weeks) for the from-date's week,
the ticked weekdays and the chosen time types and resources; paging moves
the view a week. Each found time is named by its clock time and described
"time type; resource"; a header row names each day.

  fake_calendar.py          the EHR's calendar (class DyalogCalendar)
  fake_calendar.py other    another program's larger "kalender" window;
                            it prints "touched ..." when anything changes

Commands on standard input: "state" prints "state DATE BOXES SEARCHES"
(BOXES as 1/0, Monday first), "quit" ends.
"""
import datetime
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
from gi.repository import Atk, Gtk  # noqa: E402

sys.dont_write_bytecode = True  # nothing is written beside the sources
from standin import say, serve  # noqa: E402

TIME_TYPES = ["Planerat mottagningsbesök", "Egen bokning", "Jourläkare", "Sammadagstider", "Nybesök", "Telefontid"]
RESOURCES = ["Andersson Anna (läk)", "Berg Bo (ssk)"]
BOXES = ["Må", "Ti", "On", "To", "Fr", "Lö", "Sö"]
DAYS = ["Måndag", "Tisdag", "Onsdag", "Torsdag", "Fredag", "Lördag", "Söndag"]


def slots(today):
    out = []
    for d in range(35):
        day = today + datetime.timedelta(days=d)
        if day.weekday() < 5:
            out.append((day, "09:00", "Nybesök", RESOURCES[0]))
            out.append((day, "10:30", "Egen bokning", RESOURCES[1]))
    return out


def list_box(names, multi=True):
    box = Gtk.ListBox()
    box.set_selection_mode(Gtk.SelectionMode.MULTIPLE if multi else Gtk.SelectionMode.SINGLE)
    for n in names:
        add_row(box, n)
    return box


def add_row(box, name, description=""):
    row = Gtk.ListBoxRow()
    row.add(Gtk.Label(label=name))
    acc = row.get_accessible()
    acc.set_name(name)
    acc.set_description(description)
    acc.set_role(Atk.Role.LIST_ITEM)
    box.add(row)
    row.show_all()
    return row


class Calendar:
    def __init__(self, other):
        self.other = other
        self.searches = 0
        self.offset = 0
        self.searched = None
        self.table = slots(datetime.date.today())
        self.win = Gtk.Window(title="Min kalender" if other else "Kalender - Tidbok")
        self.win.set_wmclass("planner" if other else "fake_cal", "Planner" if other else "DyalogCalendar")
        self.win.set_default_size(1000 if other else 800, 800 if other else 600)
        self.win.move(60, 60)
        outer = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
        self.win.add(outer)
        left = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        outer.pack_start(left, False, False, 0)
        self.types = list_box(TIME_TYPES)
        self.resources = list_box(RESOURCES)
        left.pack_start(self.types, False, False, 0)
        left.pack_start(self.resources, False, False, 0)
        self.found = list_box([], multi=False)
        outer.pack_start(self.found, True, True, 0)

        right = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        outer.pack_start(right, False, False, 0)
        for label, aid, fn in (("Sök tider", "1017", self.search), ("7 dagar framåt", "1018", lambda: self.page(1)),
                               ("7 dagar bakåt", "1019", lambda: self.page(-1))):
            b = Gtk.Button(label=label)
            b.get_accessible().set_accessible_id(aid)
            b.connect("clicked", lambda _b, f=fn, n=label: self.touched("clicked " + n) or f())
            right.pack_start(b, False, False, 0)
        self.date = Gtk.Entry()
        self.date.set_text(datetime.date.today().isoformat())
        self.date.get_accessible().set_name("Från")
        self.date.get_accessible().set_accessible_id("1033")
        self.date.connect("changed", lambda _e: self.touched("date"))
        right.pack_start(self.date, False, False, 0)
        self.boxes = []
        for i, name in enumerate(BOXES):
            c = Gtk.CheckButton(label=name)
            c.set_active(i < 5)
            c.connect("toggled", lambda _c, n=name: self.touched("box " + n))
            right.pack_start(c, False, False, 0)
            self.boxes.append(c)
        for lb in (self.types, self.resources):
            lb.connect("selected-rows-changed", lambda _l: self.touched("selection"))
        self.win.connect("destroy", Gtk.main_quit)
        self.win.show_all()

    def touched(self, what):
        if self.other:
            say("touched " + what)

    def chosen(self, box, value):
        picked = [r.get_accessible().get_name() for r in box.get_selected_rows()]
        return not picked or value in picked

    def search(self):
        self.searches += 1
        self.offset = 0
        try:
            self.searched = datetime.date.fromisoformat(self.date.get_text().strip())
        except ValueError:
            self.searched = None
        self.render()

    def page(self, weeks):
        self.offset += weeks
        self.render()

    def render(self):
        for row in self.found.get_children():
            row.destroy()
        if self.searched is None:
            return
        start = self.searched + datetime.timedelta(days=7 * self.offset)
        for d in range(7):
            day = start + datetime.timedelta(days=d)
            if not self.boxes[day.weekday()].get_active():
                continue
            header = False
            for sday, time, kind, res in self.table:
                if sday != day or not self.chosen(self.types, kind) or not self.chosen(self.resources, res):
                    continue
                if not header:
                    add_row(self.found, "%s %s" % (DAYS[day.weekday()], day.isoformat()))
                    header = True
                add_row(self.found, time, "%s; %s" % (kind, res))

    def state(self):
        boxes = "".join("1" if c.get_active() else "0" for c in self.boxes)
        say("state %s %s %d" % (self.date.get_text(), boxes, self.searches))


def main():
    cal = Calendar(len(sys.argv) > 1 and sys.argv[1] == "other")
    serve(lambda line: line == "state" and cal.state())


if __name__ == "__main__":
    main()
