#!/usr/bin/env bash
# Benchmark, not a test: the release launcher window on a private display
# (Xvfb, openbox, xcompmgr; software rendering, as on a machine without a GPU
# driver) on the demo content. Prints idle CPU over 20 s with the background
# animated, with the launcher's animation setting off and minimised, the PSS
# after 10 s and the time from the window's map to its first content, and
# the time from a click to each dialog's entry over the animated background.
# Row names as arguments run only those rows ("dialog entry").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh

# Always a private display, also when one is set.
# The local content server's port is shared with the tests.
env -u DISPLAY -u WAYLAND_DISPLAY flock /tmp/varnis-test-port-18765.lock bash scripts/with-display.sh \
  python3 scripts/bench_window.py "$PWD/build/release/src/main/varnis-launcher" "$PWD/cdn-local" "$@"
