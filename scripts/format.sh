#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
{ git ls-files '*.cpp' '*.h'; git ls-files --others --exclude-standard '*.cpp' '*.h'; } | xargs -r clang-format -i
