#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh DESTDIR under the /usr prefix and checks what a desktop reads
# from it: the entries, the metadata, the icons, the manifests, the unit, the policy, the man page,
# the acknowledgements, and that the installed program itself answers.
#   check-install.sh BUILD_DIR
set -uo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() { [ -e "$dest/usr/$1" ] || [ -e "$dest/$1" ] || fail "not installed: $1"; }

# The layout is the /usr one whatever prefix the build was configured with.
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install"
# Files configured for the build's own prefix name it; the package's build is configured for /usr.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
# GNUInstallDirs puts /usr's configuration in /etc, any other prefix's in PREFIX/etc.
etc=etc
[ "$prefix" = /usr ] || etc="${prefix#/}/etc"

for f in bin/PELMORA bin/PELMORAWidgets lib/libPELMORADesktop.so lib/libPELMORAMedia.so \
         libexec/pelmora/pelmora-fan-helper libexec/pelmora/pelmora-mixer-watch libexec/pelmora/pelmora-gl-probe \
         share/applications/com.pelmora.menu.desktop share/applications/com.pelmora.menu.panel.desktop \
         share/applications/com.pelmora.menu.widgets.desktop share/dbus-1/services/com.pelmora.menu.service \
         share/metainfo/com.pelmora.menu.metainfo.xml share/man/man1/PELMORA.1.gz share/PELMORA/Cloud/server.mjs \
         share/PELMORA/Extension/manifest.json share/PELMORA/acknowledgements.json \
         lib/mozilla/native-messaging-hosts/com.pelmora.bridge.json \
         lib/systemd/system/com.pelmora.fanhelper@.service share/polkit-1/actions/com.pelmora.fanhelper.policy \
         share/doc/pelmora/copyright share/doc/pelmora/changelog.gz; do
  need "$f"
done
for f in xdg/autostart/pelmora.desktop chromium/native-messaging-hosts/com.pelmora.bridge.json; do
  [ -e "$dest/$etc/$f" ] || fail "not installed: $etc/$f"
done
# Debian keeps /usr/bin flat and /etc/opt for programs installed outside the package manager.
[ -z "$(find "$dest/usr/bin" -mindepth 1 -type d)" ] || fail "a folder in /usr/bin"
[ ! -e "$dest/etc/opt" ] || fail "a file in /etc/opt"
for size in 16 32 64 128 256 512; do
  icon="$dest/usr/share/icons/hicolor/${size}x${size}/apps/com.pelmora.menu.png"
  if [ -e "$icon" ]; then
    python3 - "$icon" "$size" <<'PY' || fail "icon $size is not ${size}x${size}"
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
w, h = struct.unpack(">II", head[16:24])
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and w == h == int(sys.argv[2]) else 1)
PY
  else
    fail "no icon at ${size}x${size}"
  fi
done

for entry in "$dest"/usr/share/applications/*.desktop "$dest/$etc/xdg/autostart/pelmora.desktop"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
done
# The menu's entry is shown and starts the installed program; the login entry waits for the switch.
grep -qx "Exec=/usr/bin/PELMORA" "$dest/usr/share/applications/com.pelmora.menu.panel.desktop" ||
  [ "$prefix" != /usr ] || fail "the menu entry does not start /usr/bin/PELMORA"
grep -q "^NoDisplay=true" "$dest/usr/share/applications/com.pelmora.menu.panel.desktop" && fail "the menu entry is hidden"
grep -qx "Hidden=true" "$dest/$etc/xdg/autostart/pelmora.desktop" || fail "the login entry starts without the switch"
grep -q "x-scheme-handler/pelmora;" "$dest/usr/share/applications/com.pelmora.menu.desktop" || fail "no pelmora: handler"
appstreamcli validate --no-net --explain "$dest/usr/share/metainfo/com.pelmora.menu.metainfo.xml" ||
  fail "appstreamcli validate"
grep -q "panels-energy.png" "$dest/usr/share/metainfo/com.pelmora.menu.metainfo.xml" || fail "no screenshot"
zcat "$dest/usr/share/man/man1/PELMORA.1.gz" | groff -man -Tutf8 -z ||
  fail "the man page does not format"
python3 - "$dest" "$etc" <<'PY' || fail "a native-messaging manifest"
import json, sys
d, etc = sys.argv[1], sys.argv[2]
chromium = json.load(open(f"{d}/{etc}/chromium/native-messaging-hosts/com.pelmora.bridge.json"))
firefox = json.load(open(f"{d}/usr/lib/mozilla/native-messaging-hosts/com.pelmora.bridge.json"))
assert chromium["name"] == firefox["name"] == "com.pelmora.bridge"
assert chromium["path"].endswith("/bin/PELMORA") and chromium["type"] == "stdio"
assert chromium["allowed_origins"][0].startswith("chrome-extension://") and len(chromium["allowed_origins"][0]) == 52
assert firefox["allowed_extensions"] == ["bridge@pelmora.com"]
PY
systemd-analyze verify --man=no "$dest/usr/lib/systemd/system/com.pelmora.fanhelper@.service" 2>/dev/null ||
  grep -q "^ExecStart=.*pelmora-fan-helper --serve --owner %i" "$dest/usr/lib/systemd/system/com.pelmora.fanhelper@.service" ||
  fail "the fan helper's unit"
python3 -c "import sys, xml.dom.minidom as m; m.parse(sys.argv[1])" "$dest/usr/share/polkit-1/actions/com.pelmora.fanhelper.policy" ||
  fail "the polkit policy is not XML"
# Every library the program links is named with a licence; the GPL ones the licence follows from.
python3 - "$dest/usr/share/PELMORA/acknowledgements.json" <<'PY' || fail "the acknowledgements"
import json, sys
works = {(w["name"], w["kind"]): w for w in json.load(open(sys.argv[1]))}
for name in ["qt6-base", "espeak-ng", "poppler", "exiv2", "ffmpeg", "openssl", "sqlite3", "icu", "libarchive"]:
    assert (name, "library") in works, name
for w in works.values():
    assert w["licence"], w["name"]
assert works[("espeak-ng", "library")]["licence"].startswith("GPL-3")
assert "GPL" in works[("ffmpeg", "library")]["licence"]
assert ("ffmpeg", "program") in works
PY

# The installed program answers from where it was installed, with a home of its own.
mkdir -p "$dest/home/.config" "$dest/home/.local/share" "$dest/home/.cache" "$dest/runtime"
chmod 700 "$dest/runtime"
export HOME="$dest/home" PELMORA_HOME="$dest/home/pelmora" XDG_CONFIG_HOME="$dest/home/.config" \
  XDG_DATA_HOME="$dest/home/.local/share" XDG_CACHE_HOME="$dest/home/.cache" XDG_RUNTIME_DIR="$dest/runtime"
unset LD_LIBRARY_PATH
version=$("$dest/usr/bin/PELMORA" --version) || fail "--version"
[ "$version" = "PELMORA $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] || fail "--version said: $version"
QT_QPA_PLATFORM=offscreen timeout 60 "$dest/usr/bin/PELMORA" --self-check >"$dest/self-check.txt" 2>&1 ||
  { cat "$dest/self-check.txt"; fail "--self-check"; }
[ -s "$dest/self-check.txt" ] || fail "--self-check printed nothing"

[ "$failures" -eq 0 ] && echo "the installed layout is complete"
exit "$failures"
