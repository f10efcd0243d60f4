"""The launcher window with a game of a realistic size (the rows of
scripts/bench/window.py that window.sh runs only when named):

  large game start  4 files of 1 GiB installed (by the launcher, so with its
                    digest record), the launcher started again;
  50k game start    the same with 50,000 files of 4 KiB;
  large install     an install of the 50,000-file game from a press on the
                    main button.

Each runs once with the background animated and once with the launcher's
animation setting off, on the games of scripts/bench/scale.py served by
nginx (VARNIS_BENCH_GAMES_URL/<game>, with the demo feeds beside them). It
prints the gaps between the frames drawn into the window over the first
GAP_S seconds after the map (or over the whole install), and how long the
window's GTK main loop took to answer a ping (scripts/bench/window_probe.py): a
window whose main thread waits on disk, network or a large reply answers
late, whatever the page draws. With the animation off an idle page draws
nothing, so its frame gaps only say that nothing was drawn; the pings still
say whether the window could have. Starts also print when the launch panel
settled (the first snapshot that says "ready", read from the picture)
counted from the map.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import scale
import xtest
from processes import family, process_name, pss_kib
from window_probe import Watch, percentile, settled_at
from window_settings import settings
from window_view import find_window, geometry, samples, unseen

GAP_S = 10
SETTLE_LIMIT_S = 90
INSTALL_LIMIT_S = 600
# Window coordinates at 1280 x 720: the launch panel's status line and its
# main button.
STATUS_LINE = (850, 514, 330, 22)
PROGRESS_BAR = (856, 542, 312, 4)
MAIN_BUTTON = (1038, 593)

ROWS = {
    "large game start": ("large-4x1g", "start"),
    "50k game start": ("small-50k", "start"),
    "large install": ("small-50k", "install"),
}


def game_base(game):
    return f"{os.environ['VARNIS_BENCH_GAMES_URL']}/{game}"


def launcher_env(work, base):
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env.update({"HOME": os.path.join(work, "home"), "XDG_DATA_HOME": os.path.join(work, "data"),
                "XDG_CACHE_HOME": os.path.join(work, "cache"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "LAUNCHER_CDN": base, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/varnis-bench-bus"})
    return env


def fresh_home(work, animation):
    for sub in ("home", "data", "cache", "config"):
        shutil.rmtree(os.path.join(work, sub), ignore_errors=True)
        os.makedirs(os.path.join(work, sub))
    os.makedirs(os.path.join(work, "mock-server"), exist_ok=True)
    os.makedirs(os.path.join(work, "logs"), exist_ok=True)
    with open(os.path.join(work, "logs", "settings.json"), "w") as file:
        json.dump(settings(animation), file, indent=2)
    log = os.path.join(work, "logs", "launcher.log")
    if os.path.exists(log):
        os.remove(log)


def installed_work(game):
    """A working directory with the game installed by the launcher itself
    (varnis-headless), made once and kept under VARNIS_BENCH_WORK."""
    work = os.path.join(os.environ["VARNIS_BENCH_WORK"], game)
    marker = os.path.join(work, "installed-game", "installed_version.json")
    if os.path.exists(marker):
        return work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "mock-server"))
    print(f"installing {game} once with varnis-headless ...", file=sys.stderr)
    with scale.started(os.environ["VARNIS_BENCH_HEADLESS"], work, game_base(game)) as launcher:
        assert "ok" in launcher.invoke("fetch_remote_manifest")[0]
        reply, _ = launcher.invoke("start_install_or_update", {"throttleMs": 0})
        assert reply.get("ok", {}).get("state") == "ready", reply
    return work


def log_count(work, text):
    """How many lines of the launcher's log hold `text`."""
    try:
        with open(os.path.join(work, "logs", "launcher.log"), errors="replace") as log:
            return sum(1 for line in log if text in line)
    except OSError:
        return 0


def log_time(work, text):
    """Whether the launcher's log holds a line with `text`."""
    return log_count(work, text) > 0


def log_tail_has(work, text, tail_bytes=8192):
    """Whether the last lines of the launcher's log hold `text`: an install
    writes a line per file, too many to read again at every step."""
    try:
        with open(os.path.join(work, "logs", "launcher.log"), "rb") as log:
            log.seek(0, os.SEEK_END)
            log.seek(max(0, log.tell() - tail_bytes))
            return text.encode() in log.read()
    except OSError:
        return False


def every(seconds, check):
    """`check`, asked at most once per `seconds`; False in between."""
    last = [0.0]

    def throttled():
        now = time.monotonic()
        if now - last[0] < seconds:
            return False
        last[0] = now
        return check()

    return throttled


def start_install(watch, window, work):
    """Presses the main button until files arrive; returns when the press
    that started them was made. While the page still looks at the empty
    folder (seconds on a busy machine) the button reads Pause, and a press
    pauses; the next one resumes, which installs just the same."""
    for _ in range(4):
        paused = log_count(work, "User paused download")
        pressed = xtest.click(watch.display, window.box[0] + MAIN_BUTTON[0], window.box[1] + MAIN_BUTTON[1])
        deadline = pressed + 10
        while time.monotonic() < deadline:
            if log_tail_has(work, "Installed "):
                return pressed
            if log_count(work, "User paused download") > paused:
                break
            watch.run_until(time.monotonic() + 0.1, window.box)
        time.sleep(0.5)
    raise RuntimeError("the install did not start")


class Window:
    """One launcher process in `work` and its window once mapped."""

    def __init__(self, launcher, work, base):
        self.started = time.monotonic()
        self.child = subprocess.Popen([launcher], cwd=work, env=launcher_env(work, base),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        self.window = None
        while self.window is None and time.monotonic() < deadline:
            self.window = find_window()
            if self.window is None:
                time.sleep(0.01)
        if self.window is None:
            self.stop()
            raise RuntimeError("no window appeared")
        while unseen(self.window) and time.monotonic() < deadline:
            time.sleep(0.005)
        self.mapped = time.monotonic()
        self.box = geometry(self.window)

    def stop(self):
        self.child.send_signal(signal.SIGTERM)
        try:
            self.child.wait(10)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()


def figures(watch, start, end):
    """Frame gaps and ping waits in [start, end], with where (seconds after
    `start`) the longest of each began."""
    timed_gaps, frames = watch.frame_gaps(start, end)
    timed_waits = watch.ping_waits(start, end)
    gaps = [g for _, g in timed_gaps]
    waits = [w for _, w in timed_waits]
    longest_gap = max(timed_gaps, key=lambda item: item[1])
    longest_wait = max(timed_waits, key=lambda item: item[1]) if timed_waits else (start, None)
    return {"seconds": end - start, "frames": frames, "gap_max": longest_gap[1], "gap_at": longest_gap[0] - start,
            "gap_p99": percentile(gaps, 0.99), "gaps_over_100": sum(1 for g in gaps if g > 0.1),
            "ping_max": longest_wait[1], "ping_at": longest_wait[0] - start, "ping_p99": percentile(waits, 0.99),
            "pings": len(waits), "pings_over_50": sum(1 for w in waits if w > 0.05)}


def bar_reads(picture):
    """What the progress bar shows: "full" (blue across, as in "ready"),
    "error" (red) or "partial" (anything else: empty, part full)."""
    blue = sum(1 for r, _, b in picture if b > r + 60)
    red = sum(1 for r, _, b in picture if r > b + 60)
    if picture and blue >= 0.95 * len(picture):
        return "full"
    return "error" if picture and red >= 0.5 * len(picture) else "partial"


def run_start(launcher, game, animation):
    work = installed_work(game)
    fresh_home(work, animation)
    window = Window(launcher, work, game_base(game))
    try:
        watch = Watch(window.window, region=STATUS_LINE)
        try:
            watch.run_until(window.mapped + GAP_S, window.box)
            result = figures(watch, window.mapped, window.mapped + GAP_S)
            result["pss"] = {}
            for pid in family(window.child.pid):
                name = process_name(pid)
                result["pss"][name] = result["pss"].get(name, 0) + pss_kib(pid) / 1024
            # The panel has settled once it has looked the same for 3 s.
            limit = window.mapped + SETTLE_LIMIT_S

            def steady():
                at = settled_at(watch.pictures)
                return at is not None and time.monotonic() - at > 3 and log_time(work, "Verified")

            watch.run_until(limit, window.box, stop=steady)
            settled = settled_at(watch.pictures)
            result["settled"] = settled - window.mapped if settled is not None else None
            result["bar"] = bar_reads(samples(watch.display, window.window, window.box, step=4, region=PROGRESS_BAR))
            result["start_to_map"] = window.mapped - window.started
        finally:
            watch.close()
        return result
    finally:
        window.stop()


def run_install(launcher, game, animation):
    work = tempfile.mkdtemp(prefix="varnis-bench-window-install-", dir=os.environ["VARNIS_BENCH_WORK"])
    try:
        fresh_home(work, animation)
        window = Window(launcher, work, game_base(game))
        try:
            deadline = time.monotonic() + 60
            while not log_time(work, "Verified") and time.monotonic() < deadline:
                time.sleep(0.05)
            # The page has the manifest's snapshot by now and shows Install.
            time.sleep(1.0)
            watch = Watch(window.window)
            try:
                pressed = start_install(watch, window, work)
                done = watch.run_until(pressed + INSTALL_LIMIT_S, window.box,
                                       stop=every(0.5, lambda: log_tail_has(work, "Delta sync complete")))
                end = time.monotonic()
                # The look at the installed game that follows, in the window.
                watch.run_until(end + 3, window.box)
                result = figures(watch, pressed, end + 3)
                result["install_s"] = end - pressed if done else None
            finally:
                watch.close()
            return result
        finally:
            window.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def ms(seconds):
    return f"{seconds * 1000:6.0f} ms" if seconds is not None else "     ? ms"


def print_row(name, mode, result):
    print(f"{name:17} {mode:8} frames {result['frames']:4} in {result['seconds']:5.1f} s, gap max "
          f"{ms(result['gap_max'])} (at {result['gap_at']:4.1f} s), p99 {ms(result['gap_p99'])}, "
          f"{result['gaps_over_100']:3} over 100 ms")
    print(" " * 27 + f"main-loop ping max {ms(result['ping_max'])} (at {result['ping_at']:4.1f} s), "
          f"p99 {ms(result['ping_p99'])}, {result['pings_over_50']} of {result['pings']} over 50 ms")
    if "settled" in result:
        settled = f"{result['settled']:.2f} s" if result["settled"] is not None else "never"
        print(" " * 27 + f"launch panel settled {settled} after the map with a {result['bar']} bar "
              f"(map {result['start_to_map']:.2f} s after the start); PSS after {GAP_S} s: " +
              ", ".join(f"{name} {mib:.1f} MB" for name, mib in sorted(result["pss"].items())))
    if "install_s" in result:
        took = f"{result['install_s']:.1f} s" if result["install_s"] is not None else "not finished"
        print(" " * 27 + f"install took {took} from the press")
    sys.stdout.flush()


def run_row(launcher, name):
    game, kind = ROWS[name]
    for mode, animation in (("animated", True), ("still", False)):
        body = run_start if kind == "start" else run_install
        print_row(name, mode, body(launcher, game, animation))
