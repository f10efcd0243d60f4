#!/usr/bin/python3
"""The window benchmark's WebKitGTK peer: one undecorated 1280 x 720 GTK
window with one WebKitGTK view and nothing else, showing the page at URL.

    bare_webview.py URL TITLE

It draws the way the launcher's window draws on a machine without a GPU
driver (no hardware acceleration, and the page told so through the same
document class before its scripts run), so the two differ only by what the
launcher's shell adds around the same engine.
Runs on Debian's Python (python3-gi, gir1.2-webkit2-4.1), not a virtualenv's.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

NO_BACKDROP_FILTER = "document.documentElement.classList.add('no-backdrop-filter');"


def main(url, title):
    manager = WebKit2.UserContentManager()
    manager.add_script(WebKit2.UserScript(NO_BACKDROP_FILTER, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window = Gtk.Window(title=title)
    window.set_decorated(False)
    window.set_default_size(1280, 720)
    window.set_position(Gtk.WindowPosition.CENTER)
    window.connect("destroy", Gtk.main_quit)
    window.add(view)
    view.load_uri(url)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
