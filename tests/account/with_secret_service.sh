#!/usr/bin/env bash
# Runs a command against a private, unlocked Secret Service: a D-Bus session
# bus of its own and gnome-keyring-daemon with a throwaway keyring under a
# temporary HOME, so tests never see or change the user's own keyring. Works
# without a display and as root.
set -euo pipefail

if (($# == 0)); then
  echo "usage: with_secret_service.sh COMMAND [ARG...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/varnis-secrets-XXXXXX")
bus_pid=""
keyring_pid=""
cleanup() {
  if [[ -n $keyring_pid ]]; then
    kill "$keyring_pid" 2>/dev/null || true
  fi
  if [[ -n $bus_pid ]]; then
    kill "$bus_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/home" "$work/runtime"
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
  3>"$work/bus-address" 4>"$work/bus-pid"
bus_pid=$(<"$work/bus-pid")
DBUS_SESSION_BUS_ADDRESS=$(<"$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS

# --unlock takes the keyring password from standard input and creates the
# login keyring with it; --daemonize returns once the service is on the bus.
printf '%s' "throwaway-test-keyring" |
  gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
# The daemon has detached itself; the bus knows its pid.
keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
  /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
  string:org.freedesktop.secrets | awk '{print $2}')

status=0
"$@" || status=$?
exit "$status"
