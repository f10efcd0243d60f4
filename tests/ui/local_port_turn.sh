#!/usr/bin/env bash
# Runs a test (its command line) that starts the launcher's local content
# server on the fixed port 18765. In a network namespace of its own
# (tests/support/private_network.sh) the port is the test's alone, so such
# tests run side by side; elsewhere they take turns on it with every other
# test of the port, through the lock file of tests/support/local_port_lock.h.
set -euo pipefail
if [[ ${VARNIS_PRIVATE_NETWORK:-} == 1 ]]; then
  exec "$@"
fi
exec flock /tmp/varnis-test-port-18765.lock "$@"
