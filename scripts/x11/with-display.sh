#!/usr/bin/env bash
# Runs a command on the current display, or, when there is none, on a
# private Xvfb display with the openbox window manager (minimise, maximise,
# moves) and the xcompmgr compositor (transparent windows).
#   scripts/x11/with-display.sh COMMAND [ARGS...]
set -euo pipefail

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$@"
fi

# Xvfb picks a free display number and writes it to the descriptor.
number_file=$(mktemp)
exec {display_fd}>"$number_file"
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-
number=""
for _ in $(seq 200); do
  number=$(tr -d '\n' <"$number_file")
  [[ -n "$number" ]] && break
  sleep 0.1
done
rm -f "$number_file"
if [[ -z "$number" ]]; then
  echo "with-display.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null || true)
  [[ $check == *"window id"* ]] && break
  sleep 0.1
done
xcompmgr >/dev/null 2>&1 &
xcompmgr_pid=$!

status=0
"$@" || status=$?
kill "$xcompmgr_pid" "$openbox_pid" "$xvfb_pid" 2>/dev/null || true
wait 2>/dev/null || true
exit "$status"
