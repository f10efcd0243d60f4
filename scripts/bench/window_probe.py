"""Watches a launcher window from outside while it starts or installs
(scripts/bench/window_games.py): the frames drawn into it, from the X
server's damage reports; how long its GTK main loop takes to answer a
_NET_WM_PING, which GDK answers from that loop, so a main thread busy with
anything else answers late; and samples of one part of its picture, from
which the time the launch panel settles is read."""
import ctypes
import select
import time

from window_view import SAME_FRAME_S, samples
from xlib import CLIENT_MESSAGE, DAMAGE_REPORT_NON_EMPTY, SUBSTRUCTURE_NOTIFY_MASK, XEvent, x11, xdamage

# One ping in flight at a time, sent this long after the last one came back:
# a main loop that stalls shows as one late answer of about the stall's length.
PING_PAUSE_S = 0.02


class Watch:
    """Everything seen between start() and each step() until the caller stops."""

    def __init__(self, window, region=None, sample_every_s=0.1):
        self.window, self.region, self.sample_every_s = window, region, sample_every_s
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not xdamage.XDamageQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("no XDamage")
        self.damage_event = event_base.value
        self.root = x11.XDefaultRootWindow(self.display)
        self.protocols = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.ping_atom = x11.XInternAtom(self.display, b"_NET_WM_PING", 0)
        x11.XSelectInput(self.display, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.damage = xdamage.XDamageCreate(self.display, window, DAMAGE_REPORT_NON_EMPTY)
        self.frames = []
        # (sent, answered) in seconds of the monotonic clock.
        self.pings = []
        self.pictures = []
        self.next_stamp = 0x5A000000
        self.in_flight = None
        self.next_ping = time.monotonic()
        self.next_sample = time.monotonic()
        self.last_damage = None

    def close(self):
        xdamage.XDamageDestroy(self.display, self.damage)
        x11.XCloseDisplay(self.display)

    def send_ping(self, now):
        event = XEvent()
        event.client.type = CLIENT_MESSAGE
        event.client.window = self.window
        event.client.message_type = self.protocols
        event.client.format = 32
        self.next_stamp += 1
        event.client.data[0] = self.ping_atom
        event.client.data[1] = self.next_stamp
        event.client.data[2] = self.window
        x11.XSendEvent(self.display, self.window, 0, 0, ctypes.byref(event))
        x11.XFlush(self.display)
        self.in_flight = (self.next_stamp, now)

    def take_events(self):
        event = XEvent()
        while x11.XPending(self.display):
            x11.XNextEvent(self.display, ctypes.byref(event))
            now = time.monotonic()
            if event.type == self.damage_event:
                if self.last_damage is None or now - self.last_damage > SAME_FRAME_S:
                    self.frames.append(now)
                self.last_damage = now
                xdamage.XDamageSubtract(self.display, self.damage, 0, 0)
            elif (event.type == CLIENT_MESSAGE and event.client.message_type == self.protocols
                  and event.client.data[0] == self.ping_atom and self.in_flight is not None
                  and event.client.data[1] == self.in_flight[0]):
                self.pings.append((self.in_flight[1], now))
                self.in_flight = None
                self.next_ping = now + PING_PAUSE_S

    def run_until(self, deadline, box, stop=None):
        """Watches until `deadline` or until stop() holds (asked every step)."""
        while (now := time.monotonic()) < deadline:
            if stop is not None and stop():
                return True
            if self.in_flight is None and now >= self.next_ping:
                self.send_ping(now)
            if self.region is not None and now >= self.next_sample:
                self.pictures.append((now, samples(self.display, self.window, box, step=6,
                                                   region=self.region)))
                self.next_sample = now + self.sample_every_s
            self.take_events()
            wake = min(deadline, self.next_sample if self.region is not None else deadline)
            if self.in_flight is None:
                wake = min(wake, self.next_ping)
            x11.XFlush(self.display)
            if not x11.XPending(self.display):
                select.select([x11.XConnectionNumber(self.display)], [], [], max(0.0, wake - time.monotonic()))
        self.take_events()
        return False

    def ping_waits(self, start, end):
        """(sent, wait) of each ping, with one still unanswered at `end`
        counted up to it."""
        waits = [(sent, answered - sent) for sent, answered in self.pings if start <= sent < end]
        if self.in_flight is not None and start <= self.in_flight[1] < end:
            waits.append((self.in_flight[1], end - self.in_flight[1]))
        return waits

    def frame_gaps(self, start, end):
        """The gaps between frames drawn in [start, end], the edges counted as
        frames so that a window that draws nothing shows one long gap."""
        inside = [t for t in self.frames if start <= t <= end]
        edges = [start] + inside + [end]
        return [(a, b - a) for a, b in zip(edges, edges[1:])], len(inside)


def percentile(values, fraction):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))]


def settled_at(pictures, tolerance=40, share=0.97):
    """The time from which every picture looks like the last one: when the
    part of the window they show stopped changing."""
    if not pictures:
        return None
    last = pictures[-1][1]

    def alike(a):
        close = sum(1 for p, q in zip(a, last) if all(abs(u - v) <= tolerance for u, v in zip(p, q)))
        return close / max(1, len(last)) >= share

    at = pictures[-1][0]
    for t, picture in reversed(pictures):
        if not alike(picture):
            break
        at = t
    return at
