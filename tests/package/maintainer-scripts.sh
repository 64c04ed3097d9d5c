#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's maintainer scripts on a system root of their own (DPKG_ROOT, as dpkg sets it): a
# purge takes away the links that enabled a person's fan helper, which would otherwise point at the
# removed units; a removal keeps them, and other units' links stay in either case.
#   maintainer-scripts.sh SOURCE_DIR
set -uo pipefail
source=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
wants="$root/etc/systemd/system/sockets.target.wants"
enabled() {
  rm -rf "$root/etc"
  mkdir -p "$wants" "$root/etc/systemd/system/multi-user.target.wants"
  # As `systemctl enable com.pelmora.fanhelper@1000.socket` leaves them, and another package's.
  ln -s /usr/lib/systemd/system/com.pelmora.fanhelper@.socket "$wants/com.pelmora.fanhelper@1000.socket"
  ln -s /usr/lib/systemd/system/com.pelmora.fanhelper@.socket "$wants/com.pelmora.fanhelper@1001.socket"
  ln -s /usr/lib/systemd/system/cups.socket "$wants/cups.socket"
  ln -s /usr/lib/systemd/system/ssh.service "$root/etc/systemd/system/multi-user.target.wants/ssh.service"
}
for script in postinst prerm postrm; do
  [ -x "$source/packaging/$script" ] || fail "no executable packaging/$script"
done
[ "$failures" -eq 0 ] || exit "$failures"

enabled
DPKG_ROOT="$root" sh "$source/packaging/prerm" remove || fail "prerm remove failed"
DPKG_ROOT="$root" sh "$source/packaging/postrm" remove || fail "postrm remove failed"
[ -L "$wants/com.pelmora.fanhelper@1000.socket" ] || fail "a removal took a person's enabled fan helper away"

DPKG_ROOT="$root" sh "$source/packaging/postrm" purge || fail "postrm purge failed"
for unit in com.pelmora.fanhelper@1000.socket com.pelmora.fanhelper@1001.socket; do
  [ ! -e "$wants/$unit" ] && [ ! -L "$wants/$unit" ] || fail "the purge left $unit enabled"
done
[ -L "$wants/cups.socket" ] || fail "the purge took another package's socket away"
[ -L "$root/etc/systemd/system/multi-user.target.wants/ssh.service" ] || fail "the purge took another package's service away"

# Nothing of the fan helper enabled: a purge has nothing to do, and succeeds.
rm -rf "$root/etc"
DPKG_ROOT="$root" sh "$source/packaging/postrm" purge || fail "postrm purge failed without the fan helper enabled"
DPKG_ROOT="$root" sh "$source/packaging/postinst" configure || fail "postinst configure failed"

[ "$failures" -eq 0 ] && echo "the maintainer scripts take the fan helper's links away on purge only"
exit "$failures"
