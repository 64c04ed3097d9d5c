#!/bin/sh
# Runs a test program on a bus of its own, so tests that own well-known names (a stand-in
# bluetoothd, a notification server) never meet another test's, nor a service of the machine's.
exec dbus-run-session --config-file="$(dirname "$0")/own-bus.conf" -- "$@"
