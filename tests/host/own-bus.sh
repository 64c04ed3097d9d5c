#!/bin/sh
# Runs a test program on a bus of its own, so tests that own well-known names (a stand-in
# bluetoothd) never meet another test's.
exec dbus-run-session -- "$@"
