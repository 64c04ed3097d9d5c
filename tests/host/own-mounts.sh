#!/bin/sh
# Runs a test program in a mount namespace of its own, whose mounts nobody else sees and which
# ends with it. Sets PELMORA_TEST_OWN_MOUNTS=1 when the namespace could be made; the tests that
# mount skip otherwise.
set -u
unset PELMORA_TEST_OWN_MOUNTS
for how in "--mount" "--mount --map-root-user"; do
  # shellcheck disable=SC2086
  if unshare $how --propagation private true 2>/dev/null; then
    PELMORA_TEST_OWN_MOUNTS=1 exec unshare $how --propagation private "$@"
  fi
done
echo "own-mounts: no mount namespace could be made" >&2
exec "$@"
