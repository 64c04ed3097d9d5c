#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/package where llama.cpp's source cannot be had (npm answers nothing, no copy in the
# cache): it fails, says why, and leaves no package behind.
#   no-server.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/cache" "$work/package" "$work/tmp"
cat >"$work/bin/npm" <<'NPM'
#!/bin/sh
echo "npm error code ENOTFOUND" >&2
exit 1
NPM
chmod +x "$work/bin/npm"
out=$(PATH="$work/bin:$PATH" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp" PELMORA_PACKAGE_DIR="$work/package" \
  bash "$source/scripts/package" 2>&1)
status=$?
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[ "$status" -ne 0 ] || fail "scripts/package succeeded without llama-server"
echo "$out" | grep -q "npm could not fetch node-llama-cpp@" || fail "the reason is not given: $out"
echo "$out" | grep -q "no package was made" || fail "it does not say that no package was made: $out"
[ -z "$(find "$work/package" -name '*.deb')" ] || fail "a package was made"
[ ! -e "$work/package/CMakeCache.txt" ] || fail "a build was configured before the server was there"
[ "$failures" -eq 0 ] && echo "no package without llama-server"
exit "$failures"
