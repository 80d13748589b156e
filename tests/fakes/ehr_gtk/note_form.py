"""An open note form for the GTK stand-in EHR: its headings are rows of a
list (tree items, as the EHR's are); selecting one moves the keyboard focus
to that heading's text field, where Ctrl+V, Ctrl+A and Delete act as in any
text field. Each field starts with an old text so that clearing shows.
"""
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
from gi.repository import Atk, GLib, Gtk  # noqa: E402

from standin import say  # noqa: E402


def escaped(text):
    """One line per field: backslashes and line breaks written out."""
    return text.replace("\\", "\\\\").replace("\n", "\\n")


class NoteForm:
    def __init__(self, headings):
        self.fields = {}
        self.box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
        self.rows = Gtk.ListBox()
        self.rows.get_accessible().set_name("Journalrubriker")
        grid = Gtk.Grid(row_spacing=2, column_spacing=4)
        for i, name in enumerate(headings):
            row = Gtk.ListBoxRow()
            row.add(Gtk.Label(label=name))
            acc = row.get_accessible()
            acc.set_name(name)
            acc.set_role(Atk.Role.TREE_ITEM)
            self.rows.add(row)
            field = Gtk.TextView()
            field.get_buffer().set_text("gammal " + name)
            field.get_accessible().set_name(name + " text")
            field.set_size_request(360, -1)
            grid.attach(field, 0, i, 1, 1)
            self.fields[name] = field
        self.rows.connect("row-selected", self.on_selected)
        self.box.pack_start(self.rows, False, False, 0)
        scroll = Gtk.ScrolledWindow()
        scroll.add(grid)
        self.box.pack_start(scroll, True, True, 0)

    def on_selected(self, _box, row):
        if row is None:
            return
        name = row.get_accessible().get_name()
        self.fields[name].grab_focus()
        say("heading " + name)
        # Unselected again, so that selecting the same heading later moves the focus once more.
        GLib.idle_add(lambda: self.rows.unselect_row(row) and False)

    def dump(self):
        for name, field in self.fields.items():
            buf = field.get_buffer()
            text = buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)
            say("field %s\t%s" % (name, escaped(text)))
        say("end of fields")
