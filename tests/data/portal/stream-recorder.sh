#!/bin/sh
# SPDX-License-Identifier: MIT
# Stands in for gst-launch-1.0 in the tests: notes its arguments, one a line, and whether it was
# given descriptor 3 in FILE.args (FILE: its location= argument), then runs until interrupted
# and leaves a few bytes in FILE, as a recorder finishing its file does.
for argument in "$@"; do
    case "$argument" in location=*) file="${argument#location=}" ;; esac
done
# Ready for the interrupt before the notes tell the test it runs.
trap 'printf movie > "$file"; exit 0' INT
printf '%s\n' "$@" > "$file.args"
if [ -e /proc/self/fd/3 ]; then echo "descriptor 3 open" >> "$file.args"; fi
while :; do sleep 0.05; done
