#!/usr/bin/env python3
"""Idle cost and first paint of the launcher window on the current X display
(scripts/bench/window.sh gives it a private one with openbox and xcompmgr).

    window.py LAUNCHER CONTENT_DIR

Runs the launcher four times in a fresh working directory on the local
content server over CONTENT_DIR: with the background animated, with the
launcher's own animation setting off, animated but minimised, and animated
while a stand-in game that stays open runs with the "keep" behaviour (the
window stays as it is). Prints the idle CPU of the launcher and all its
processes (the game's excluded) over 20 s with the share of each process
name and the frames a second drawn into the window meanwhile, their PSS
after 10 s, and the time from the window's map to its first content.

The rows "motion on", "setting off" and "dialog entry" also run the same
page, served with its bridge by the release build's varnis-headless on the
same content, in a bare WebKitGTK window and in Chromium
(scripts/bench/window_peers.py), each printed under the launcher's with the
launcher's figure as a multiple of the peer's.

A fifth run, "dialog entry", opens each dialog (settings, gallery, account,
an article) several times with a synthetic click (XTest) over the animated
background and prints the time from the click to the first frame that shows
the dialog and to the frame that shows it whole, with medians.

The rows "large game start", "50k game start" and "large install"
(scripts/bench/window_games.py) run only when named, with the environment
that window.sh sets for them.
"""
import ctypes
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

import window_games
import window_peers
import xtest
from processes import cpu_ticks, family, process_name, pss_kib
from window_settings import settings
from window_opened import Opened
from window_view import SAME_FRAME_S, TITLE, find_window, geometry, samples, unseen
from xlib import DAMAGE_REPORT_NON_EMPTY, x11, xdamage

SETTLE_S = 10
IDLE_S = 20
TICKS = os.sysconf("SC_CLK_TCK")
# Rows of scripts/bench/window_games.py, which run only when named.
GAME_ROWS = tuple(window_games.ROWS)


def frames_drawn(window, seconds):
    """Frames drawn into the window over the given time, from the X server's
    damage reports: the animated page is bound by its drawing, so its CPU
    share alone does not show whether a change made each frame cheaper."""
    display = x11.XOpenDisplay(None)
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not display:
        time.sleep(seconds)
        return None
    if not xdamage.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
        x11.XCloseDisplay(display)
        time.sleep(seconds)
        return None
    damage = xdamage.XDamageCreate(display, window, DAMAGE_REPORT_NON_EMPTY)
    event = ctypes.create_string_buffer(192)
    frames, last = 0, None
    deadline = time.monotonic() + seconds
    try:
        while (left := deadline - time.monotonic()) > 0:
            x11.XFlush(display)
            if not x11.XPending(display):
                select.select([x11.XConnectionNumber(display)], [], [], left)
                continue
            x11.XNextEvent(display, event)
            if ctypes.c_int.from_buffer(event).value != event_base.value:
                continue
            now = time.monotonic()
            if last is None or now - last > SAME_FRAME_S:
                frames += 1
            last = now
            xdamage.XDamageSubtract(display, damage, 0, 0)
    finally:
        xdamage.XDamageDestroy(display, damage)
        x11.XCloseDisplay(display)
    return frames / seconds


# Where each dialog is opened from (window coordinates at 1280 x 720) and the
# part of the window its card covers.
DIALOGS = [
    ("settings", (36, 377), (300, 80, 680, 560)),
    ("gallery", (36, 314), (300, 80, 680, 560)),
    ("account", (1058, 38), (390, 140, 500, 440)),
    ("article", (352, 536), (300, 100, 680, 500)),
]
OPENINGS = 5
# A sample counts as changed when a channel moved this much; the dialog shows
# once this share of its card's samples changed (the background's own motion
# changes far fewer), and is whole at this share of its final change.
CHANGED = 24
SHOWS = 0.3
WHOLE = 0.9


def changed_share(before, after):
    moved = sum(1 for p, q in zip(before, after) if any(abs(u - v) > CHANGED for u, v in zip(p, q)))
    return moved / max(1, len(before))


def dialog_entry(display, window, box, origin, region):
    """Seconds from a click on `origin` to the first frame that shows the
    dialog over `region`, and to the one that shows it whole; then Escape
    closes it again."""
    left, top = box[0], box[1]
    xtest.move(display, left + 1000, top + 300)
    time.sleep(0.3)
    before = samples(display, window, box, region=region)
    clicked = xtest.click(display, left + origin[0], top + origin[1])
    frames = []
    while time.monotonic() - clicked < 1.5:
        frames.append((time.monotonic() - clicked, samples(display, window, box, region=region)))
    final = changed_share(before, frames[-1][1])
    shares = [(t, changed_share(before, frame)) for t, frame in frames]
    shows = next((t for t, share in shares if share >= SHOWS), None)
    whole = next((t for t, share in shares if share >= WHOLE * final), None)
    xtest.key(display, "Escape")
    time.sleep(1.5)
    return shows, whole


def alike(a, b, tolerance=40):
    close = sum(1 for p, q in zip(a, b) if all(abs(u - v) <= tolerance for u, v in zip(p, q)))
    return close / max(1, len(a))


# Stays open until the launcher ends it; the demo game itself exits at once.
STAND_IN_GAME = """#!/usr/bin/env python3
import signal, sys
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
open(sys.argv[0] + ".running", "w").close()
signal.pause()
"""


def install_stand_in_game(work, content):
    """The bundle layout of the demo game with an executable that stays open."""
    bundle = os.path.join(work, "installed-game", "Varnis.app", "Contents")
    os.makedirs(os.path.join(bundle, "MacOS"))
    shutil.copy(os.path.join(content, "game", "Varnis.app", "Contents", "Info.plist"), bundle)
    executable = os.path.join(bundle, "MacOS", "varnis")
    with open(executable, "w") as file:
        file.write(STAND_IN_GAME)
    os.chmod(executable, 0o755)
    return executable + ".running"


def run(start, content, animation=None, minimise=False, game=False, dialogs=False):
    """One row's run of the window that `start` opens (the launcher's or a peer's,
    see window_peers.py) in a fresh working directory."""
    work = tempfile.mkdtemp(prefix="varnis-bench-window-")
    try:
        os.mkdir(os.path.join(work, "mock-server"))
        os.makedirs(os.path.join(work, "logs"))
        os.makedirs(os.path.join(work, "home"))
        with open(os.path.join(work, "logs", "settings.json"), "w") as file:
            json.dump(settings(animation), file, indent=2)
        game_started = install_stand_in_game(work, content) if game else None
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env.update({"HOME": os.path.join(work, "home"), "XDG_DATA_HOME": os.path.join(work, "data"),
                    "XDG_CACHE_HOME": os.path.join(work, "cache"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                    "LAUNCHER_CDN": "http://127.0.0.1:18765", "LAUNCHER_CDN_DIR": content, "GDK_BACKEND": "x11",
                    "NO_AT_BRIDGE": "1", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/varnis-bench-bus"})
        if game:
            env["VARNIS_AUTO_LAUNCH_ON_BOOT"] = "1"
        opened = start(work, env)
        display = x11.XOpenDisplay(None)
        try:
            deadline = time.monotonic() + 60
            window = None
            while window is None and time.monotonic() < deadline:
                window = find_window(opened.title)
                if window is None:
                    time.sleep(0.01)
            if window is None:
                raise RuntimeError("no window appeared")
            while unseen(window) and time.monotonic() < deadline:
                time.sleep(0.005)
            mapped = time.monotonic()
            box = opened.fit(display, window, geometry(window))
            # Frames until shortly before the idle measurement; the last one is
            # the settled window, and first content is the first frame that
            # is neither dark nor unlike it.
            frames = []
            while time.monotonic() - mapped < SETTLE_S - 1:
                frames.append((time.monotonic() - mapped, samples(display, window, box)))
            settled = frames[-1][1] if frames else []

            def is_dark(frame):
                return not frame or sum(1 for p in frame if max(p) < 70) / len(frame) > 0.6

            first = next((t for t, frame in frames if not is_dark(frame) and alike(frame, settled) >= 0.7), None)
            dark = sum(1 for t, frame in frames if is_dark(frame) and (first is None or t < first))
            if minimise:
                x11.XIconifyWindow(display, window, 0)
                x11.XFlush(display)
            time.sleep(max(0, SETTLE_S - (time.monotonic() - mapped)))
            if dialogs:
                return {"dialogs": {name: [dialog_entry(display, window, box, origin, region)
                                           for _ in range(OPENINGS)]
                                    for name, origin, region in DIALOGS}}
            if game_started:
                # The boot start waits for the manifest, which may come late
                # on a busy machine; the idle time counts from the game's start.
                deadline = time.monotonic() + 60
                while not os.path.exists(game_started) and time.monotonic() < deadline:
                    time.sleep(0.1)
                if not os.path.exists(game_started):
                    raise RuntimeError("the stand-in game did not start")
                time.sleep(2)
            processes = opened.processes()
            pss = sum(pss_kib(pid) for pid in processes) / 1024
            before = {pid: cpu_ticks(pid) for pid in processes}
            rate = frames_drawn(window, IDLE_S)
            shares = {}
            for pid in set(before) | set(opened.processes()):
                name = process_name(pid)
                used = (cpu_ticks(pid) - before.get(pid, 0)) / TICKS / IDLE_S * 100
                shares[name] = shares.get(name, 0) + max(0.0, used)
            return {"cpu": sum(shares.values()), "shares": shares, "pss": pss, "first": first, "dark": dark,
                    "rate": rate,
                    "frames": len(frames), "processes": len(processes)}
        finally:
            x11.XCloseDisplay(display)
            opened.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def start_launcher(launcher):
    def start(work, env):
        child = subprocess.Popen([launcher], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The launcher's processes without the game it started.
        return Opened(TITLE, [child], lambda: [p for p in family(child.pid)
                                               if p == child.pid or process_name(p) != "python3"])
    return start


# Rows that the peers (window_peers.py) run as well, each printed under the
# launcher's with the launcher's figure as a multiple of the peer's.
PEER_ROWS = ("motion on", "setting off", "dialog entry")


def main(argv):
    launcher, content = argv[1], argv[2]
    headless = os.environ.get("VARNIS_BENCH_HEADLESS") or os.path.normpath(
        os.path.join(os.path.dirname(launcher), "..", "shell", "headless", "varnis-headless"))
    runs = [("motion on", {}), ("setting off", {"animation": False}), ("minimised", {"minimise": True}),
            ("game (keep)", {"game": True}), ("dialog entry", {"dialogs": True})]
    only = argv[3:]
    # The large-game rows need the generated games; they run only when named.
    if any(name in GAME_ROWS for name in only):
        for name in only:
            if name in GAME_ROWS:
                window_games.run_row(launcher, name)
        only = [name for name in only if name not in GAME_ROWS]
        if not only:
            return
    for name, options in runs:
        if only and name not in only:
            continue
        result = run(start_launcher(launcher), content, **options)
        others = []
        if name in PEER_ROWS:
            others = [(peer, run(start, content, **options)) for peer, start in window_peers.peers(headless)]
        if "dialogs" in result:
            print_dialog_entries(name, result["dialogs"])
            for peer, other in others:
                print_dialog_entries(f"  {peer}", other["dialogs"], result["dialogs"])
            continue
        print_idle(name, result)
        for peer, other in others:
            print_idle(f"  {peer}", other, result)


def times(mine, theirs):
    return f"{mine / theirs:.2f}x" if theirs else "?"


def print_idle(name, result, launcher=None):
    """One row's idle figures; a peer's say what the launcher's are of them."""
    first = f"{result['first']:.2f} s" if result["first"] is not None else f"not within {SETTLE_S - 1} s"
    print(f"{name:12} idle CPU {result['cpu']:6.1f} % of one core over {IDLE_S} s, "
          f"PSS {result['pss']:6.1f} MB after {SETTLE_S} s ({result['processes']} processes), "
          f"map to first content {first}, {result['dark']} dark frames before it")
    shares = sorted(result["shares"].items(), key=lambda item: -item[1])
    rate = f"{result['rate']:.1f}" if result["rate"] is not None else "?"
    print(" " * 13 + f"{rate} frames a second drawn; " +
          ", ".join(f"{name} {share:.1f} %" for name, share in shares))
    if launcher:
        print(" " * 13 + f"launcher = {times(launcher['cpu'], result['cpu'])} its CPU, "
              f"{times(launcher['pss'], result['pss'])} its PSS")
    sys.stdout.flush()


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def milliseconds(values):
    seen = [v for v in values if v is not None]
    if not seen:
        return "not seen"
    missed = len(values) - len(seen)
    text = f"median {median(seen) * 1000:4.0f} ms, max {max(seen) * 1000:4.0f} ms"
    return text + (f", {missed} not seen" if missed else "")


def first_frames(dialogs):
    return [shows for openings in dialogs.values() for shows, _ in openings if shows is not None]


def print_dialog_entries(name, dialogs, launcher=None):
    every_shows, every_whole = [], []
    for dialog, openings in dialogs.items():
        shows = [s for s, _ in openings]
        whole = [w for _, w in openings]
        every_shows += shows
        every_whole += whole
        print(f"{name:12} {dialog:9} click to first frame {milliseconds(shows)}; "
              f"to the whole dialog {milliseconds(whole)} ({len(openings)} openings)")
    print(f"{name:12} {'all':9} click to first frame {milliseconds(every_shows)}; "
          f"to the whole dialog {milliseconds(every_whole)}")
    if launcher and first_frames(launcher) and first_frames(dialogs):
        print(" " * 13 + f"launcher = {times(median(first_frames(launcher)), median(first_frames(dialogs)))} "
              "its median first frame")
    sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv)
