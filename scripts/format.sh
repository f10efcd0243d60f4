#!/usr/bin/env bash
# Rewrites every C++ source with clang-format and the front end and artwork
# scripts with Prettier.
set -euo pipefail
cd "$(dirname "$0")/.."
{ git ls-files '*.cpp' '*.h'; git ls-files --others --exclude-standard '*.cpp' '*.h'; } | xargs -r clang-format -i
ui/node_modules/.bin/prettier --write --log-level warn ui assets/art
