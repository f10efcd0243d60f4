#!/usr/bin/env bash
# Builds the launcher and runs its main job against the local content server.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh

export LAUNCHER_CDN=http://127.0.0.1:18765
python3 scripts/demo/driver.py build/release/src/shell/headless/varnis-headless

# The launcher window on the same content (on a private display when there
# is none).
bash scripts/demo/window.sh build/release/src/main/varnis-launcher build/release/demo/launcher-window.png
