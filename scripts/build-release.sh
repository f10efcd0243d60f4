#!/usr/bin/env bash
# Installs what is missing and builds the front end and the release
# configuration into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-ui.sh
cmake --preset release
cmake --build --preset release -j "${VARNIS_BUILD_JOBS:-$(nproc)}"
