"""The launcher window (or a peer's) as another X client sees it: found by its title, its
place on the screen, whether it still hides, and samples of its picture."""
import subprocess

import xlib
from xlib import ALL_PLANES, Z_PIXMAP, x11

TITLE = "Кадрис: Мервиланы"
# Drawing requests less than this far apart belong to one frame.
SAME_FRAME_S = 0.004

# A window read before it is viewable answers BadMatch; that frame is skipped.
xlib.ignore_errors()


def find_window(title=TITLE):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        if f'"{title}"' in line:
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
