#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh DESTDIR under the /usr prefix and checks what a desktop reads
# from it: the entries, the metadata, the icons, the manifests, the unit, the policy, the man page,
# the acknowledgements, the file managers' actions, the fan helper's sandbox and polkit rule, and
# that the installed program itself answers (with the llama-server it was installed with, when the
# build was configured with one as scripts/package does).
#   check-install.sh BUILD_DIR
set -uo pipefail
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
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
         share/PELMORA/Extension-Firefox/manifest.json share/PELMORA/pelmora-bridge.xpi \
         lib/mozilla/native-messaging-hosts/com.pelmora.bridge.json \
         lib/systemd/system/com.pelmora.fanhelper@.service lib/systemd/system/com.pelmora.fanhelper@.socket \
         share/polkit-1/actions/com.pelmora.fanhelper.policy share/polkit-1/rules.d/com.pelmora.fanhelper.rules \
         share/file-manager/actions/com.pelmora.convert.desktop share/nemo/actions/com.pelmora.convert.nemo_action \
         share/kio/servicemenus/com.pelmora.convert.desktop \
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

# Nothing a person opens every day is the program's to open. With the program's entries alone, a
# desktop without defaults of its own opens none of these with it (xdg-open asks xdg-mime; GLib's
# programs read the same cache), and "Convert with PELMORA" is in the file managers' actions for
# them instead.
apps="$dest/usr/share/applications"
update-desktop-database "$apps" 2>/dev/null || fail "update-desktop-database"
mkdir -p "$dest/mime-home/.config" "$dest/mime-home/.local/share"
for type in inode/directory text/plain text/html application/xhtml+xml image/png image/jpeg image/gif image/webp \
            image/svg+xml application/pdf audio/mpeg audio/flac video/mp4 video/webm text/markdown text/csv \
            application/json application/zip application/vnd.oasis.opendocument.text; do
  grep -q "^$type=" "$apps/mimeinfo.cache" 2>/dev/null && fail "an entry claims $type"
  opener=$(HOME="$dest/mime-home" XDG_CONFIG_HOME="$dest/mime-home/.config" XDG_DATA_HOME="$dest/mime-home/.local/share" \
    XDG_DATA_DIRS="$dest/usr/share" XDG_CURRENT_DESKTOP= DE= xdg-mime query default "$type" 2>/dev/null)
  case "$opener" in com.pelmora.*) fail "xdg-open would open $type with $opener" ;; esac
  for action in file-manager/actions/com.pelmora.convert.desktop nemo/actions/com.pelmora.convert.nemo_action \
                kio/servicemenus/com.pelmora.convert.desktop; do
    grep -q "$type;" "$dest/usr/share/$action" || fail "$action does not convert $type"
  done
done
# What only converting opens (a phone's HEIC, an iWork file) is offered in "Open With".
grep -q "^image/heic=.*com.pelmora.menu.desktop" "$apps/mimeinfo.cache" || fail "no Open With for image/heic"
grep -q "^application/vnd.apple.numbers=.*com.pelmora.menu.desktop" "$apps/mimeinfo.cache" || fail "no Open With for Numbers"
rm -f "$apps/mimeinfo.cache"
for action in file-manager/actions/com.pelmora.convert.desktop nemo/actions/com.pelmora.convert.nemo_action \
              kio/servicemenus/com.pelmora.convert.desktop; do
  grep -qx "Name=Convert with PELMORA" "$dest/usr/share/$action" || fail "$action has no name"
  grep -qx "Name\[fr\]=Convertir avec PELMORA" "$dest/usr/share/$action" || fail "$action has no French name"
  grep -qx "Exec=$prefix/bin/PELMORA --background %F" "$dest/usr/share/$action" || fail "$action starts no PELMORA"
done
# PCManFM's menu (libfm) labels the action with its tooltip: in each language it reads as the name.
action="$dest/usr/share/file-manager/actions/com.pelmora.convert.desktop"
for lang in "" "[ru]" "[uk]" "[fr]"; do
  name=$(awk -v key="Name$lang=" 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$action")
  tooltip=$(awk -v key="Tooltip$lang=" 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$action")
  [ -n "$name" ] && [ "$tooltip" = "$name" ] || fail "the action's menu label in libfm reads \"$tooltip\", not \"$name\" ($lang)"
done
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
# The fan helper as root: a unit that may write the hwmon files and serve the socket it is handed,
# nothing else, and a polkit rule that takes the helper's own line only.
unit="$dest/usr/lib/systemd/system/com.pelmora.fanhelper@.service"
for setting in ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes ProtectKernelTunables=yes \
               ReadWritePaths=/sys/devices PrivateNetwork=yes RestrictAddressFamilies=AF_UNIX; do
  grep -qx "$setting" "$unit" || fail "the fan helper's unit lacks $setting"
done
[ "$(grep -c '^ReadWritePaths=' "$unit")" = 1 ] || fail "the fan helper's unit may write more than the hwmon files"
grep -qx "ListenStream=/run/com.pelmora.fans.sock" "$dest/usr/lib/systemd/system/com.pelmora.fanhelper@.socket" ||
  fail "the fan helper's socket unit"
grep -q 'key="org.freedesktop.policykit.exec.argv1">--serve<' "$dest/usr/share/polkit-1/actions/com.pelmora.fanhelper.policy" ||
  fail "the polkit action is not for the helper's own line"
cat >"$dest/rules-check.js" <<'JS'
const fs = require("fs"), vm = require("vm");
const [file, helper] = process.argv.slice(2);
const rules = [];
const polkit = { Result: { NO: "no", YES: "yes", AUTH_ADMIN: "auth_admin", NOT_HANDLED: null }, addRule: (r) => rules.push(r) };
vm.runInNewContext(fs.readFileSync(file, "utf8"), { polkit });
const answer = (id, line) => rules.map((r) => r({ id, lookup: (k) => (k === "command_line" ? line : undefined) }, { user: "someone" }))[0];
const cases = [
  ["com.pelmora.fanhelper", `${helper} --serve --owner 1000`, null],
  ["com.pelmora.fanhelper", `${helper} --serve --owner 1000 --socket /etc/shadow`, "no"],
  ["com.pelmora.fanhelper", `${helper} --serve --owner 1000 --hwmon /home/x`, "no"],
  ["com.pelmora.fanhelper", `${helper} --serve --owner 1000 --silence 5`, "no"],
  ["com.pelmora.fanhelper", `${helper} --serve --owner x`, "no"],
  ["com.pelmora.fanhelper", `/bin/sh -c id`, "no"],
  ["com.pelmora.fanhelper", undefined, "no"],
  ["org.freedesktop.policykit.exec", `/bin/sh -c id`, null],
];
let bad = 0;
for (const [id, line, expected] of cases) {
  const got = answer(id, line);
  if (got !== expected) { console.error(`${id} ${line}: ${got}, not ${expected}`); bad++; }
}
process.exit(rules.length === 1 && bad === 0 ? 0 : 1);
JS
node "$dest/rules-check.js" "$dest/usr/share/polkit-1/rules.d/com.pelmora.fanhelper.rules" \
  "$prefix/libexec/pelmora/pelmora-fan-helper" || fail "the polkit rule for the fan helper"
# Every library the program links is named with a licence; the GPL ones the licence follows from.
# Each library's licence is the one of its own files: libaudit's is the LGPL its lib/ folder is under,
# not the GPL of the audit programs, and libacl's the LGPL of its libacl/ files; com_err, which
# Kerberos links, is under e2fsprogs' MIT-style licence, not the GPL-2 Debian gives all of e2fsprogs;
# poppler allows GPL-2 or GPL-3 and no later version. The program is GPL-3 only, which every one of
# them allows (LICENSE says why).
python3 - "$dest/usr/share/PELMORA/acknowledgements.json" <<'PY' || fail "the acknowledgements"
import json, re, sys
works = {(w["name"], w["kind"]): w for w in json.load(open(sys.argv[1]))}
for name in ["qt6-base", "espeak-ng", "poppler", "exiv2", "ffmpeg", "openssl", "sqlite3", "icu", "libarchive"]:
    assert (name, "library") in works, name
for w in works.values():
    assert w["licence"], w["name"]
assert works[("espeak-ng", "library")]["licence"].startswith("GPL-3")
assert "GPL" in works[("ffmpeg", "library")]["licence"]
assert ("ffmpeg", "program") in works and ("zip", "program") in works
assert works[("poppler", "library")]["licence"] == "GPL-2 or GPL-3", works[("poppler", "library")]["licence"]
if ("audit", "library") in works:
    assert works[("audit", "library")]["licence"].startswith("LGPL-2.1"), works[("audit", "library")]["licence"]
lookup = {w["package"]: w for w in works.values() if w["kind"] == "library"}
for package, name, licence in [("libacl1", "acl", "LGPL-2+"), ("libasound2", "alsa-lib", "LGPL-2.1+"),
                               ("libcom-err2", "com_err (e2fsprogs)", "MIT-style")]:
    if package in lookup:
        assert (lookup[package]["name"], lookup[package]["licence"]) == (name, licence), lookup[package]
for (name, kind), w in works.items():
    if kind == "library":
        assert not re.fullmatch(r"GPL-2(\.0)?(-only)?", w["licence"]), (name, w["licence"])
PY
grep -q "License, version 3 only" "$source/LICENSE" || fail "LICENSE does not say the built program is GPL-3 only"
# One statement everywhere: no second, older one of "version 3 or later" beside it.
! grep -qiE "Public License,? version 3,? or later|GPL, version 3 or later" "$source/LICENSE" "$source/README.md" \
  "$dest/usr/share/doc/pelmora/copyright" || fail "LICENSE, the README or the copyright file still says version 3 or later"
grep -q "^License: GPL-3 and Expat" "$dest/usr/share/doc/pelmora/copyright" || fail "the copyright file's licence"

# The man page describes what --help lists, and points to no page that is not there.
help=$("$dest/usr/bin/PELMORA" --help 2>/dev/null | grep -oE '(^| )--?[a-z][a-z-]*' | tr -d ' ' | sort -u)
man=$(zcat "$dest/usr/share/man/man1/PELMORA.1.gz" | sed -n '/^\.SH OPTIONS/,/^\.SH EXIT/p' |
  grep -E '^\.(B|BR|BI)' | sed 's/\\-/-/g' | grep -oE '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sort -u)
[ -n "$help" ] && [ "$help" = "$man" ] || fail "the man page's options ($(echo $man)) are not --help's ($(echo $help))"
echo "$help" | grep -qx -- "--login-launch" || fail "--help does not describe --login-launch"
zcat "$dest/usr/share/man/man1/PELMORA.1.gz" | sed -n '/^\.SH SEE ALSO/,$p' | grep -oE '^\.BR [^ ]+ \([0-9]\)' |
  sed 's/^\.BR //; s/\\-/-/g; s/ (\([0-9]\))$/.\1/' | while read -r page; do
    [ -e "$dest/usr/share/man/man${page##*.}/$page.gz" ] || [ -e "/usr/share/man/man${page##*.}/$page.gz" ] ||
      { echo "FAIL: the man page points to $page, which is not there" >&2; exit 1; }
  done || fail "a missing page in SEE ALSO"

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
# Each status the installed program ends with is one the man page explains: success, a start it
# refuses (a Wayland session without XWayland), an option it does not know.
statuses=$(zcat "$dest/usr/share/man/man1/PELMORA.1.gz" | sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' |
  sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' | tr '\n' ' ')
for run in "--version" "DISPLAY= WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland --background" "--no-such-option"; do
  words=($run)
  env_words=() args=()
  for w in "${words[@]}"; do case "$w" in *=*) env_words+=("$w") ;; *) args+=("$w") ;; esac; done
  env "${env_words[@]}" timeout 60 "$dest/usr/bin/PELMORA" "${args[@]}" >/dev/null 2>&1
  status=$?
  case " $statuses" in *" $status "*) ;; *) fail "PELMORA $run ends with $status, which the man page's EXIT STATUS ($statuses) does not explain" ;; esac
done

# The local models: the installed program finds the server it was installed with, and that server
# answers a question with a model in the person's models folder (the tests' tiny model, which says
# " ok" whatever it is asked).
llama=$(sed -n 's/^PELMORA_LLAMA_SERVER:PATH=//p' "$build/CMakeCache.txt")
if [ -n "$llama" ]; then
  shipped="$dest/usr/lib/pelmora/llama-server"
  [ -x "$shipped" ] || fail "no llama-server in /usr/lib/pelmora"
  grep -A2 -x "Files: usr/lib/pelmora/llama-server" "$dest/usr/share/doc/pelmora/copyright" | grep -qx "License: Expat" ||
    fail "the copyright file does not give llama-server's licence"
  grep -q "facility: local models: real (llama-server at $shipped)" "$dest/self-check.txt" ||
    fail "the installed program does not find its llama-server: $(grep 'local models' "$dest/self-check.txt")"
  models="$XDG_DATA_HOME/PELMORA/Models"
  mkdir -p "$models"
  # The system's own Python, which has the writer's numpy (as the journeys use it).
  PYTHONPATH="$llama/gguf-py" /usr/bin/python3 "$source/tests/OstrelMind/tiny_gguf.py" "$models/tiny.gguf" 7 ||
    fail "the tiny model could not be written"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$shipped" -m "$models/tiny.gguf" --host 127.0.0.1 --port "$port" -c 512 -t 2 >"$dest/llama.log" 2>&1 &
  server_pid=$!
  python3 - "$port" <<'PY' || { tail -n 20 "$dest/llama.log" >&2; fail "the installed llama-server gave no answer"; }
import json, sys, time, urllib.request
base = "http://127.0.0.1:%s" % sys.argv[1]
for _ in range(600):
    try:
        if urllib.request.urlopen(base + "/health", timeout=2).status == 200:
            break
    except Exception:
        time.sleep(0.1)
body = json.dumps({"messages": [{"role": "user", "content": "Is the package installed?"}], "max_tokens": 4}).encode()
request = urllib.request.Request(base + "/v1/chat/completions", body, {"Content-Type": "application/json"})
answer = json.load(urllib.request.urlopen(request, timeout=60))["choices"][0]["message"]["content"]
print("the installed llama-server answered:", repr(answer))
sys.exit(0 if "ok" in answer else 1)
PY
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
fi

[ "$failures" -eq 0 ] && echo "the installed layout is complete"
exit "$failures"
