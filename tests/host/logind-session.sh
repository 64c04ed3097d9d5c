#!/bin/sh
# Runs a test program with a private bus as its system bus, on which python3-dbusmock's logind
# template stands in for logind. Sets PELMORA_TEST_LOGIND=1 only when the stand-in answers; the
# tests that need it skip otherwise.
set -u
unset PELMORA_TEST_LOGIND
if ! command -v dbus-run-session >/dev/null || ! /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
  echo "logind-session: dbus-run-session or python3-dbusmock is missing" >&2
  exec "$@"
fi
exec dbus-run-session -- sh -c '
  export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
  /usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>&1 &
  mock=$!
  i=0
  while [ $i -lt 200 ]; do
    if dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 \
         org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
      export PELMORA_TEST_LOGIND=1
      break
    fi
    sleep 0.05
    i=$((i + 1))
  done
  "$@"
  status=$?
  kill $mock 2>/dev/null
  exit $status' logind-session "$@"
