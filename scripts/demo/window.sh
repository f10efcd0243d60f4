#!/usr/bin/env bash
# Opens the launcher window. On a real display it runs until you close the
# window; on a private display (no DISPLAY) it shows the window for a few
# seconds, saves a screenshot and closes it as the window manager would.
#   scripts/demo/window.sh LAUNCHER SCREENSHOT.png
set -euo pipefail

launcher=$1
screenshot=$2
title="Кадрис: Мервиланы"

if [[ -z "${VARNIS_PRIVATE_DISPLAY:-}" ]]; then
  if [[ -n "${DISPLAY:-}" ]]; then
    echo "varnis-launcher: close the window to end the demo"
    exec "$launcher"
  fi
  VARNIS_PRIVATE_DISPLAY=1 exec bash "$(dirname "$0")/../x11/with-display.sh" bash "$0" "$@"
fi

"$launcher" &
launcher_pid=$!
if ! window=$(bash "$(dirname "$0")/../x11/find-window.sh" "$title"); then
  echo "varnis-launcher: no window appeared" >&2
  kill "$launcher_pid" 2>/dev/null || true
  exit 1
fi
xwininfo -id "$window" | grep -E "Absolute upper-left|Width|Height" | sed 's/^ */  /'
# Give the page a moment to load its data from the content server.
sleep 5
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
echo "varnis-launcher: window \"$title\" shown; screenshot in $screenshot"
wmctrl -c "$title"
status=0
wait "$launcher_pid" || status=$?
echo "varnis-launcher: exited with status $status"
exit "$status"
