#!/usr/bin/env bash
# Runs the Secret Service tests of a test binary against a keyring daemon of
# their own on a private session bus. Both are started here, in a home of
# their own, and ended here whatever the outcome; nothing of the user's
# session is touched.
set -uo pipefail
binary="$1"
for tool in dbus-daemon dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAILED: $tool is missing (scripts/deps.sh installs it)"
    exit 1
  fi
done

home="$(mktemp -d)"
bus_pid=""
keyring_pid=""
cleanup() {
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null && wait "$keyring_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

export HOME="$home"
export XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

# The bus: its own socket in the private home.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/bus"
if ! dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork --print-pid=1 >"$home/bus.pid"; then
  echo "FAILED: the session bus did not start"
  exit 1
fi
bus_pid="$(cat "$home/bus.pid")"

# The keyring: its login collection made and unlocked with a password read from standard input.
printf 'mivo-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/keyring.log" 2>&1 &
keyring_pid=$!

# Bounded wait for the daemon to take its name on the bus.
owned=""
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    owned=1
    break
  fi
  kill -0 "$keyring_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$owned" ]; then
  echo "FAILED: the keyring daemon did not take org.freedesktop.secrets"
  cat "$home/keyring.log"
  exit 1
fi

"$binary" --gtest_filter='SecretService*'
