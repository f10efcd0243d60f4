#!/usr/bin/env bash
# Walks the launcher window through its views on a private display and saves
# a screenshot of each: the home screen with the news panel, an article, the
# gallery grid and its lightbox, the settings dialog, the account dialog and
# the gear menu. The window
# runs in a fresh directory on the signed demo content (cdn-local, made by
# the build) served by its own local content server on port 18765.
#   scripts/x11/window-screenshots.sh LAUNCHER OUTPUT_DIR
set -euo pipefail

if [[ -z "${VARNIS_PRIVATE_DISPLAY:-}" ]]; then
  VARNIS_PRIVATE_DISPLAY=1 DISPLAY="" exec bash "$(dirname "$0")/with-display.sh" bash "$0" "$@"
fi

launcher=$(realpath "$1")
output=$(realpath -m "$2")
scripts=$(realpath "$(dirname "$0")")
content=$(realpath "$scripts/../../cdn-local")
title="Кадрис: Мервиланы"
mkdir -p "$output"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mock-server" "$work/home"

exec {lock}>/tmp/varnis-test-port-18765.lock
flock "$lock"
(cd "$work" && HOME="$work/home" LAUNCHER_CDN=http://127.0.0.1:18765 LAUNCHER_CDN_DIR="$content" exec "$launcher") &
launcher_pid=$!

if ! window=$(bash "$scripts/find-window.sh" "$title"); then
  echo "window-screenshots: no window appeared" >&2
  kill "$launcher_pid" 2>/dev/null || true
  exit 1
fi
read -r left top < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')

# Page coordinates at the design size, 1280 x 720.
click() { python3 "$scripts/xtest.py" click $((left + $1)) $((top + $2)); sleep "${3:-3}"; }
key() { python3 "$scripts/xtest.py" key "$1"; sleep 2; }
shot() { import -window "$window" "$output/$1"; echo "window-screenshots: $output/$1"; }

# The data load, the entry animation and the first pictures.
sleep 10
python3 "$scripts/xtest.py" move $((left + 1000)) $((top + 300))
sleep 0.5
shot window-home.png
click 352 536
shot window-article.png
key Escape
click 36 314 5
shot window-gallery.png
click 640 400
shot window-lightbox.png
key Escape
key Escape
click 36 377
shot window-settings.png
key Escape
click 1058 38
shot window-account.png
key Escape
click 1207 533
shot window-gear-menu.png
key Escape

wmctrl -c "$title"
status=0
wait "$launcher_pid" || status=$?
exit "$status"
