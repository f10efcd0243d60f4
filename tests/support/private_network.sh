#!/usr/bin/env bash
# Runs a test (its command line) in a network namespace of its own with only
# loopback, so the fixed port 18765 is free whatever holds it on the machine.
# Where no namespace can be made (no user namespaces, a locked-down
# container), the test runs as it is and takes turns on the port through the
# lock file of tests/support/local_port_lock.h.
set -euo pipefail
if [[ ${VARNIS_PRIVATE_NETWORK:-} != 1 ]]; then
  ip_tool=$(PATH=$PATH:/usr/sbin:/sbin command -v ip || true)
  if [[ $(id -u) -eq 0 ]]; then enter=(unshare -n); else enter=(unshare -rn); fi
  if [[ -n $ip_tool ]] && "${enter[@]}" "$ip_tool" link set lo up 2>/dev/null; then
    # shellcheck disable=SC2016 # the inner shell expands them
    exec "${enter[@]}" bash -c '"$0" link set lo up && VARNIS_PRIVATE_NETWORK=1 exec "$@"' \
      "$ip_tool" "$@"
  fi
fi
exec "$@"
