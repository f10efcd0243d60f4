#!/usr/bin/env bash
# Fails when any binary's printable strings hold the given secret whole.
set -euo pipefail
secret=$1
shift
for binary in "$@"; do
  if strings -a "$binary" | grep -qF -- "$secret"; then
    echo "$binary holds \"$secret\" as one string"
    exit 1
  fi
done
echo "no whole secret in $# binaries"
