#!/usr/bin/env bash
# Runs clang-tidy-16 with .clang-tidy over every C++ source that build/asan
# compiles (TIDY_JOBS at once, default all cores); fails on any finding.
# Configures build/asan first when it has no compile commands yet.
set -euo pipefail
cd "$(dirname "$0")/.."

commands=build/asan/compile_commands.json
[[ -f $commands ]] || cmake --preset asan >/dev/null
jobs=${TIDY_JOBS:-$(nproc)}

# g++ 12 names the standard c++23, which clang 16 still calls c++2b; the
# warning flags only g++ knows are not clang-tidy's business. libstdc++ 12
# offers std::expected only where __cpp_concepts is 202002, while clang 16
# still says 201907 for the same support, so it is set anew by hand.
python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if "/build/" not in path:
        print(path)
' "$commands" | sort -u |
  xargs -r -P "$jobs" -n 4 clang-tidy-16 -p build/asan --quiet \
    --extra-arg=-std=c++2b --extra-arg=-Wno-unknown-warning-option \
    --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L \
    --extra-arg=-Wno-builtin-macro-redefined 2>/dev/null
