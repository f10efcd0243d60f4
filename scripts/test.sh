#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration into
# build/asan and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-ui-packages.sh
# Both take seconds, so a slip fails before the long build.
bash scripts/check-format.sh
python3 scripts/check-layers.py
bash scripts/build-ui.sh

jobs=$(nproc)
# The preset's self-updater asks a closed loopback port, so no test sends the
# update check to the real update server. It builds the benchmark drivers too
# (never run here), so that none of them falls behind the code.
cmake --preset asan
cmake --build --preset asan -j "$jobs"

bash scripts/fuzz.sh

ctest --preset asan -j "$jobs"
