#!/usr/bin/python3
"""Asks an X window to close as a window manager does: a WM_PROTOCOLS client message carrying
WM_DELETE_WINDOW, sent to the window named by its id (decimal or 0x hex) on $DISPLAY."""
import sys

from Xlib import X, display
from Xlib.protocol import event


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: wm_delete.py <window id>", file=sys.stderr)
        return 2
    d = display.Display()
    win = d.create_resource_object("window", int(sys.argv[1], 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    # The window must take part in the protocol, or a window manager would not send it.
    listed = win.get_wm_protocols() or []
    if delete not in listed:
        print("the window does not take WM_DELETE_WINDOW", file=sys.stderr)
        return 1
    msg = event.ClientMessage(window=win, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    win.send_event(msg, event_mask=X.NoEventMask)
    d.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())
