#!/bin/sh
# Runs a test program on a private session bus with a GNOME Keyring of its own, unlocked, in a
# throw-away home, so no test touches the person's keyring. With PELMORA_TEST_NO_KEYRING=1 the
# program runs with a session bus address that leads nowhere instead. Sets PELMORA_TEST_KEYRING=1
# only when the keyring started; the tests that need it skip otherwise.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-keyring.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset PELMORA_TEST_KEYRING GNOME_KEYRING_CONTROL

if [ "${PELMORA_TEST_NO_KEYRING:-}" = 1 ]; then
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" "$@"
  exit $?
fi
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "keyring-session: dbus-run-session or gnome-keyring-daemon is missing" >&2
  "$@"
  exit $?
fi
dbus-run-session -- sh -c '
  if printf %s pelmora-test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
  then export PELMORA_TEST_KEYRING=1
  else echo "keyring-session: gnome-keyring-daemon did not start" >&2
  fi
  exec "$@"' keyring-session "$@"
