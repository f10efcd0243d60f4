#!/usr/bin/env bash
# Waits up to 30 s for a top-level window titled TITLE on the current X
# display and prints its id; fails when none appears.
#   scripts/x11/find-window.sh TITLE
set -euo pipefail
for _ in $(seq 300); do
  window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" | awk '{print $1}' || true)
  window=${window%%$'\n'*}
  if [[ -n "$window" ]]; then
    echo "$window"
    exit 0
  fi
  sleep 0.1
done
exit 1
