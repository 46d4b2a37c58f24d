#!/usr/bin/python3
"""Asks the window manager to close an X window, as its close button does: a _NET_CLOSE_WINDOW
client message about the window (its id in decimal or 0x hex) sent to the root of $DISPLAY."""
import sys

from Xlib import X, display
from Xlib.protocol import event


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: wm_close.py <window id>", file=sys.stderr)
        return 2
    d = display.Display()
    root = d.screen().root
    win = d.create_resource_object("window", int(sys.argv[1], 0))
    close = d.intern_atom("_NET_CLOSE_WINDOW")
    source_user = 2
    msg = event.ClientMessage(window=win, client_type=close, data=(32, [X.CurrentTime, source_user, 0, 0, 0]))
    root.send_event(msg, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())
