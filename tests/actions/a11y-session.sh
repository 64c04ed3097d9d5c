#!/bin/sh
# Runs a test program on a private session bus in a throw-away runtime folder, so that the
# accessibility bus it starts on demand is its own.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-a11y.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
export XDG_RUNTIME_DIR="$home"
chmod 700 "$home"
# Settings in memory: the accessibility bus's launcher stores "IsEnabled" as the person's
# toolkit-accessibility setting, which then turned accessibility on in every later test's programs.
export GSETTINGS_BACKEND=memory
if ! command -v dbus-run-session >/dev/null; then
  echo "a11y-session: dbus-run-session is missing" >&2
  exit 1
fi
dbus-run-session -- "$@"
