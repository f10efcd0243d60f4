#!/usr/bin/env bash
# Fails when a source differs from what its formatter makes of it; changes
# nothing. C++ goes through clang-format, the front end and the artwork
# scripts through Prettier (installed with the front end's packages).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
ui/node_modules/.bin/prettier --check --log-level warn ui assets/art
