#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration into
# build/asan and runs every test with CTest, then the fuzzers.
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

# The tests leave processors idle (they wait on servers, children and
# pages), so the fuzz build runs beside them at the lowest priority: it takes
# only what the tests leave, and the tests keep their pace. The fuzzers run
# once it and the tests are done.
fuzz_log=build/fuzz-build.log
mkdir -p build
(nice -n 19 cmake --preset fuzz && nice -n 19 cmake --build --preset fuzz -j "$jobs") \
  >"$fuzz_log" 2>&1 &
fuzz_build=$!

status=0
ctest --preset asan -j "$jobs" || status=$?
if ! wait "$fuzz_build"; then
  cat "$fuzz_log"
  exit 1
fi
bash scripts/fuzz.sh
exit "$status"
