#!/usr/bin/env python3
"""Synthetic pointer and key input on the current X display, through the
XTest extension (libXtst), for scripted walks through the launcher window.

    xtest.py click X Y      move the pointer to root coordinates, press button 1
    xtest.py move X Y       move the pointer only
    xtest.py key NAME       press and release a key (an X keysym name: Escape, Tab)
"""
import sys
import time

from xlib import x11, xtst


def move(display, x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)


def click(display, x, y):
    """A primary-button click at root coordinates; returns when it was sent."""
    move(display, x, y)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    return time.monotonic()


def key(display, name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XFlush(display)


def main(argv):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xtest.py: cannot open the display")
    try:
        action = argv[1]
        if action == "click":
            click(display, int(argv[2]), int(argv[3]))
        elif action == "move":
            move(display, int(argv[2]), int(argv[3]))
        elif action == "key":
            key(display, argv[2])
        else:
            sys.exit(__doc__)
    finally:
        x11.XCloseDisplay(display)


if __name__ == "__main__":
    main(sys.argv)
