"""The window benchmark's peers: the same page with the same native side,
drawn by a bare WebKitGTK window and by Chromium.

Both show the page that `varnis-headless` serves (the embedded front end with
its bridge over loopback HTTP, on the same local content server as the
launcher), so what they cost beside the launcher's window is the price of
the engine and the page alone. `varnis-headless` is counted with each, as
the launcher's native side is counted with the launcher.
"""
import json
import os
import shutil
import subprocess
import time

from processes import family
from window_opened import Opened
from window_view import geometry
from xlib import x11

BARE_WEBVIEW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_webview.py")
PEER_TITLE = "Varnis window peer"
# The page's own title, which Chromium's window takes.
PAGE_TITLE = "Кадрис: Мервиланы — Varnis of the Krulen"
WIDTH, HEIGHT = 1280, 720


def serve_page(headless, work, env):
    server = subprocess.Popen([headless, "--port", "0"], cwd=work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    address = server.stdout.readline().strip()
    if not address.startswith("http://127.0.0.1:"):
        server.kill()
        server.wait()
        raise RuntimeError(f"varnis-headless printed {address!r}")
    return server, address + "/"


def start_webkitgtk(headless):
    def start(work, env):
        server, address = serve_page(headless, work, env)
        browser = subprocess.Popen(["/usr/bin/python3", BARE_WEBVIEW, address, PEER_TITLE], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Opened(PEER_TITLE, [browser, server], lambda: family(browser.pid) + [server.pid])
    return start


class ChromiumWindow(Opened):
    def fit(self, display, window, box):
        """Chromium sizes its window with the frame; the page gets the
        launcher's 1280 x 720, so every click lands where it does there."""
        if (box[2], box[3]) != (WIDTH, HEIGHT):
            x11.XResizeWindow(display, window, WIDTH, HEIGHT)
            x11.XSync(display, 0)
            time.sleep(1)
        return geometry(window)


def start_chromium(headless):
    chromium = shutil.which("chromium")

    def start(work, env):
        server, address = serve_page(headless, work, env)
        profile = os.path.join(work, "chromium-profile")
        os.makedirs(os.path.join(profile, "Default"))
        # The system's frame, as the launcher's window has none of Chromium's.
        with open(os.path.join(profile, "Default", "Preferences"), "w") as file:
            # A Russian page in a browser of another language would be offered
            # a translation in a bubble over the page.
            json.dump({"browser": {"custom_chrome_frame": False}, "translate": {"enabled": False}}, file)
        arguments = [chromium, f"--app={address}", f"--window-size={WIDTH},{HEIGHT}", f"--user-data-dir={profile}",
                     "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--password-store=basic"]
        if os.geteuid() == 0:
            # As root Chromium starts only without its sandbox; the test type
            # keeps the bar that warns of it from taking the page's top rows.
            arguments += ["--no-sandbox", "--test-type"]
        arguments.append("--disable-features=Translate")
        browser = subprocess.Popen(arguments, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return ChromiumWindow(PAGE_TITLE, [browser, server], lambda: family(browser.pid) + [server.pid])
    return start


def peers(headless):
    """Each peer's name and how it opens its window."""
    out = [("WebKitGTK", start_webkitgtk(headless))]
    if shutil.which("chromium"):
        out.append(("Chromium", start_chromium(headless)))
    return out
