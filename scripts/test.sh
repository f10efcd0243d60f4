#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration into
# build/asan and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-ui.sh

jobs=$(nproc)
cmake -S . -B build/asan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DVARNIS_SANITIZE=ON \
  -DVARNIS_BUILD_TESTS=ON
cmake --build build/asan -j "$jobs"

bash scripts/fuzz.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 300

bash scripts/check-format.sh
