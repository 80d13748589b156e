#!/usr/bin/python3
"""An assistive program beside ours: it listens for focus and text events on
the accessibility bus, so that programs send them at all (they send events
only when someone listens). Prints "listening", and on the command "count"
(or at the end of its input) "events N".
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

count = 0


def on_event(_event):
    global count
    count += 1


def main():
    Atspi.init()
    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:focused", "object:text-changed", "object:property-change"):
        listener.register(kind)
    loop = GLib.MainLoop()

    def on_input(channel, _cond):
        line = channel.readline()
        print("events %d" % count, flush=True)
        if not line:
            loop.quit()
            return False
        return True

    ch = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(ch, GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.idle_add(lambda: print("listening", flush=True) and False)
    loop.run()


if __name__ == "__main__":
    main()
