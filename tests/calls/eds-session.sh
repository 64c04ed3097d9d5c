#!/bin/sh
# Runs a test program with a calendar service of its own: a throw-away home whose only mail
# identity is the test person, a private session bus that starts the service on demand, and no
# network but loopback.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-eds.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
chmod 700 "$home"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export XDG_CACHE_HOME="$home/cache" GSETTINGS_BACKEND=memory
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/evolution/sources" && chmod 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/evolution/sources/me.source" <<'SOURCE'
[Data Source]
DisplayName=me@example.org
Enabled=true
Parent=

[Mail Identity]
Address=me@example.org
Name=Test Person
SOURCE
if ! command -v dbus-run-session >/dev/null; then
  echo "eds-session: dbus-run-session is missing" >&2
  exit 1
fi
# In a process namespace of its own where it can have one: when the test ends, the kernel ends
# every service the bus started, so none (stopped or hung) keeps ctest's output open.
if unshare -n -p -f --kill-child true 2>/dev/null; then exec unshare -n -p -f --kill-child -- dbus-run-session -- "$@"; fi
if unshare -r -n -p -f --kill-child true 2>/dev/null; then
  exec unshare -r -n -p -f --kill-child -- dbus-run-session -- "$@"
fi
if unshare -n true 2>/dev/null; then exec unshare -n -- dbus-run-session -- "$@"; fi
if unshare -r -n true 2>/dev/null; then exec unshare -r -n -- dbus-run-session -- "$@"; fi
exec dbus-run-session -- "$@"
