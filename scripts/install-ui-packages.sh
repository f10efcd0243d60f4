#!/usr/bin/env bash
# Installs the front end's Node packages (Vite, Prettier, playwright-core)
# from the lock file into ui/node_modules.
set -euo pipefail
cd "$(dirname "$0")/../ui"

# npm ci starts from nothing each time; skip it while node_modules was made
# from this very lock file.
stamp=node_modules/.varnis-lock.sha256
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$lock_sum" ]]; then
  npm ci --no-audit --no-fund
  echo "$lock_sum" >"$stamp"
fi
