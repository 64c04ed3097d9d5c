#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test program in a network namespace of its own (loopback only), so the third-party
# servers it starts cannot reach beyond this machine. Falls back to a user namespace when not
# root; without namespaces at all the program does not run.
if unshare -n true 2>/dev/null; then exec unshare -n -- "$@"; fi
exec unshare -r -n -- "$@"
