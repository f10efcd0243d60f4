#!/usr/bin/env bash
# Installs what is missing and builds the front end and the release
# configuration into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-ui.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNIS_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
