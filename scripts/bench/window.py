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
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "Кадрис: Мервиланы"
SETTLE_S = 10
IDLE_S = 20
TICKS = os.sysconf("SC_CLK_TCK")

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xdamage = ctypes.cdll.LoadLibrary("libXdamage.so.1")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
x11.XIconifyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
# A window read before it is viewable answers BadMatch; that frame is skipped
# instead of ending the program as Xlib's default handler would.
ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
X_ERROR_HANDLER = ERROR_HANDLER_TYPE(lambda display, event: 0)
x11.XSetErrorHandler.argtypes = [ERROR_HANDLER_TYPE]
x11.XSetErrorHandler.restype = ctypes.c_void_p
x11.XSetErrorHandler(X_ERROR_HANDLER)
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2

x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xdamage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
xdamage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
DAMAGE_REPORT_NON_EMPTY = 3
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
# Rows of scripts/bench/window_games.py, which run only when named.
GAME_ROWS = ("large game start", "50k game start", "large install")
# Drawing requests less than this far apart belong to one frame.
SAME_FRAME_S = 0.004


def find_window():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        if f'"{TITLE}"' in line:
            return int(line.split()[0], 16)
    return None


def unseen(window):
    """True while the window is mapped at opacity 0 (it waits for the page's
    first frame before it shows itself)."""
    out = subprocess.run(["xprop", "-id", hex(window), "_NET_WM_WINDOW_OPACITY"], capture_output=True,
                         text=True).stdout
    return out.strip().endswith("= 0")


def geometry(window):
    info = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def samples(display, window, box, step=20, region=None):
    """Colours on a grid over the window's own picture (or the part of it at
    region: x, y, width, height); unpainted (clear) pixels of the transparent
    window read as black."""
    left, top, width, height = region if region else (0, 0, box[2], box[3])
    image = x11.XGetImage(display, window, left, top, width, height, ALL_PLANES, Z_PIXMAP)
    if not image:
        return []
    data, line = image.contents.data, image.contents.bytes_per_line
    out = []
    for row in range(step // 2, height, step):
        for col in range(step // 2, width, step):
            at = row * line + col * 4
            alpha = data[at + 3] if image.contents.depth == 32 else 255
            out.append((data[at + 2], data[at + 1], data[at]) if alpha else (0, 0, 0))
    x11.XDestroyImage(image)
    return out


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


def press(display, x, y):
    """A primary-button click at root coordinates; returns when it was sent."""
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    return time.monotonic()


def press_key(display, name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XFlush(display)


def dialog_entry(display, window, box, origin, region):
    """Seconds from a click on `origin` to the first frame that shows the
    dialog over `region`, and to the one that shows it whole; then Escape
    closes it again."""
    left, top = box[0], box[1]
    xtst.XTestFakeMotionEvent(display, -1, left + 1000, top + 300, 0)
    x11.XFlush(display)
    time.sleep(0.3)
    before = samples(display, window, box, region=region)
    clicked = press(display, left + origin[0], top + origin[1])
    frames = []
    while time.monotonic() - clicked < 1.5:
        frames.append((time.monotonic() - clicked, samples(display, window, box, region=region)))
    final = changed_share(before, frames[-1][1])
    shares = [(t, changed_share(before, frame)) for t, frame in frames]
    shows = next((t for t, share in shares if share >= SHOWS), None)
    whole = next((t for t, share in shares if share >= WHOLE * final), None)
    press_key(display, "Escape")
    time.sleep(1.5)
    return shows, whole


def alike(a, b, tolerance=40):
    close = sum(1 for p, q in zip(a, b) if all(abs(u - v) <= tolerance for u, v in zip(p, q)))
    return close / max(1, len(a))


def family(pid):
    """The launcher and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        out.append(current)
        todo.extend(children.get(current, []))
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def settings(animation):
    return {"lang": "ru", "install_dir": "installed-game", "speed_limit_kbps": 0, "on_launch_behavior": "keep",
            "autostart": False, "extra_launch_args": "", "offline_mode": False, "background_animation": animation}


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


def run(launcher, content, animation=None, minimise=False, game=False, dialogs=False):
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
        child = subprocess.Popen([launcher], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        display = x11.XOpenDisplay(None)
        try:
            deadline = time.monotonic() + 60
            window = None
            while window is None and time.monotonic() < deadline:
                window = find_window()
                if window is None:
                    time.sleep(0.01)
            if window is None:
                raise RuntimeError("no window appeared")
            while unseen(window) and time.monotonic() < deadline:
                time.sleep(0.005)
            mapped = time.monotonic()
            box = geometry(window)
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
            processes = launcher_family(child.pid)
            pss = sum(pss_kib(pid) for pid in processes) / 1024
            before = {pid: cpu_ticks(pid) for pid in processes}
            rate = frames_drawn(window, IDLE_S)
            shares = {}
            for pid in set(before) | set(launcher_family(child.pid)):
                name = process_name(pid)
                used = (cpu_ticks(pid) - before.get(pid, 0)) / TICKS / IDLE_S * 100
                shares[name] = shares.get(name, 0) + max(0.0, used)
            return {"cpu": sum(shares.values()), "shares": shares, "pss": pss, "first": first, "dark": dark,
                    "rate": rate,
                    "frames": len(frames), "processes": len(processes)}
        finally:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def launcher_family(pid):
    """The launcher's processes without the game it started."""
    return [p for p in family(pid) if p == pid or process_name(p) != "python3"]


def main(argv):
    launcher, content = argv[1], argv[2]
    runs = [("motion on", {}), ("setting off", {"animation": False}), ("minimised", {"minimise": True}),
            ("game (keep)", {"game": True}), ("dialog entry", {"dialogs": True})]
    only = argv[3:]
    # The large-game rows need the generated games; they run only when named.
    if any(name in GAME_ROWS for name in only):
        import window_games
        for name in only:
            if name in GAME_ROWS:
                window_games.run_row(launcher, name)
        only = [name for name in only if name not in GAME_ROWS]
        if not only:
            return
    for name, options in runs:
        if only and name not in only:
            continue
        result = run(launcher, content, **options)
        if "dialogs" in result:
            print_dialog_entries(name, result["dialogs"])
            continue
        first = f"{result['first']:.2f} s" if result["first"] is not None else f"not within {SETTLE_S - 1} s"
        print(f"{name:12} idle CPU {result['cpu']:6.1f} % of one core over {IDLE_S} s, "
              f"PSS {result['pss']:6.1f} MB after {SETTLE_S} s ({result['processes']} processes), "
              f"map to first content {first}, {result['dark']} dark frames before it")
        shares = sorted(result["shares"].items(), key=lambda item: -item[1])
        rate = f"{result['rate']:.1f}" if result["rate"] is not None else "?"
        print(" " * 13 + f"{rate} frames a second drawn; " +
              ", ".join(f"{name} {share:.1f} %" for name, share in shares))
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


def print_dialog_entries(name, dialogs):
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
    sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv)
