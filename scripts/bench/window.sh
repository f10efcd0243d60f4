#!/usr/bin/env bash
# Benchmark, not a test: the release launcher window on a private display
# (Xvfb, openbox, xcompmgr; software rendering, as on a machine without a GPU
# driver) on the demo content. Prints idle CPU over 20 s with the background
# animated, with the launcher's animation setting off and minimised, the PSS
# after 10 s and the time from the window's map to its first content, and
# the time from a click to each dialog's entry over the animated background.
# The rows "motion on", "setting off" and "dialog entry" run the same page in
# a bare WebKitGTK window and in Chromium as well, each beside the launcher.
# Row names as arguments run only those rows ("dialog entry").
# The rows "large game start", "50k game start" and "large install" run only
# when named: they use the games of scripts/bench/scale.py (made once in
# build/bench-scale, about 4.3 GiB) served by nginx with the demo feeds, and
# print the frame gaps and main-loop answers of the window while the game is
# looked at or installed.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/build-release.sh

games=()
for row in "$@"; do
  case $row in
  "large game start") games+=(large-4x1g) ;;
  "50k game start" | "large install") games+=(small-50k) ;;
  esac
done
if ((${#games[@]})); then
  python3 scripts/bench/scale.py generate build/bench-scale build/release/src/manifest/tools/varnis-manifest-sign \
    build/dev-keys/manifest-signing.pem "${games[@]}"
  # Each game beside the demo feeds, as one content server would serve them.
  served=$PWD/build/bench-window/served
  for game in "${games[@]}"; do
    mkdir -p "$served/$game"
    for entry in "$PWD/build/bench-scale/$game/content/"* "$PWD/cdn-local/news.json" "$PWD/cdn-local/gallery.json" \
      "$PWD/cdn-local/launcher-update.json"; do
      ln -sfn "$entry" "$served/$game/$(basename "$entry")"
    done
  done
  source scripts/bench/nginx.sh
  port=$(free_bench_port)
  start_bench_nginx "$served" "$PWD/build/bench-window/nginx" "$port"
  export VARNIS_BENCH_GAMES_URL=http://127.0.0.1:$port
  export VARNIS_BENCH_WORK=$PWD/build/bench-window/work
  export VARNIS_BENCH_HEADLESS=$PWD/build/release/src/shell/headless/varnis-headless
  mkdir -p "$VARNIS_BENCH_WORK"
fi

# Always a private display, also when one is set.
# The local content server's port is shared with the tests.
env -u DISPLAY -u WAYLAND_DISPLAY flock /tmp/varnis-test-port-18765.lock bash scripts/x11/with-display.sh \
  env PYTHONPATH="$PWD/scripts/x11" python3 scripts/bench/window.py "$PWD/build/release/src/main/varnis-launcher" "$PWD/cdn-local" "$@"
