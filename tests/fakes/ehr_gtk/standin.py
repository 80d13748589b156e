"""What the GTK stand-ins share: one output line per event, and commands
read line by line from standard input while GTK runs."""
import sys

from gi.repository import GLib, Gtk


def say(line):
    print(line, flush=True)


def serve(command):
    """Runs GTK until "quit" or the end of input; every other line goes to `command`."""

    def on_input(channel, _cond):
        line = channel.readline()
        if not line or line.strip() == "quit":
            Gtk.main_quit()
            return False
        command(line.strip())
        return True

    ch = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(ch, GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.idle_add(lambda: say("ready") and False)
    Gtk.main()
