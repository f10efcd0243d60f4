#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration into
# build/asan and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Includes point down the layers; cheap, so before the long build.
python3 scripts/check-layers.py
bash scripts/build-ui.sh

jobs=$(nproc)
# The self-updater of the test build asks a closed loopback port, so no test
# sends the update check to the real update server.
cmake -S . -B build/asan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DVARNIS_SANITIZE=ON \
  -DVARNIS_BUILD_TESTS=ON \
  -DVARNIS_UPDATE_HOST=127.0.0.1:9
cmake --build build/asan -j "$jobs"

bash scripts/fuzz.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 300

bash scripts/check-format.sh
