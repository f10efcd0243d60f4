#!/usr/bin/env bash
# Fails when a source differs from what its formatter makes of it, or when a
# shell or Python script has a lint finding; changes nothing. C++ goes through
# clang-format, the front end and the artwork scripts through Prettier
# (installed with the front end's packages), shell scripts through shellcheck
# and Python through flake8 (.flake8).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
ui/node_modules/.bin/prettier --check --log-level warn ui assets/art

# A script without an extension is told by its first line.
shell=()
python=()
while IFS= read -r -d '' file; do
  case ${file##*/} in
  *.sh) shell+=("$file") ;;
  *.py) python+=("$file") ;;
  *.*) ;;
  *)
    first=$(head -c 64 "$file" | head -n 1 | tr -d '\0')
    case $first in
    '#!'*python*) python+=("$file") ;;
    '#!'*sh) shell+=("$file") ;;
    esac
    ;;
  esac
done < <(git ls-files -z)
shellcheck "${shell[@]}"
flake8 "${python[@]}"
