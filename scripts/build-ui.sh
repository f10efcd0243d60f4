#!/usr/bin/env bash
# Installs the front end's Node packages from the lock file and builds ui/
# into dist/, which the native build embeds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-ui-packages.sh
cd ui
npx --no-install vite build --logLevel warn
