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
# shellcheck disable=SC2317 # run by the EXIT trap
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

bus_call() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus "org.freedesktop.DBus.$1" string:org.freedesktop.secrets
}

# --unlock takes the keyring password from standard input and creates the
# login keyring with it. --daemonize returns before the service owns its bus
# name, and a client that came first would have the bus start a second,
# locked daemon, so wait for the name (asking does not start anything).
printf '%s' "throwaway-test-keyring" |
  gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
for ((try = 0; try < 500; try++)); do
  if [[ $(bus_call NameHasOwner 2>/dev/null) == *true* ]]; then
    keyring_pid=$(bus_call GetConnectionUnixProcessID | awk '{print $2}')
    break
  fi
  sleep 0.01
done
if [[ -z $keyring_pid ]]; then
  echo "with_secret_service.sh: gnome-keyring-daemon did not come up" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
