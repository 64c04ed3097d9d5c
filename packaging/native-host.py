#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the browser bridge's native-messaging manifests for the installed program: one for
# Chromium and Chrome (the extension named by the id its key gives) and one for Firefox.
import base64, hashlib, json, pathlib, sys

extension, program, out = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
manifest = json.loads((extension / "manifest.json").read_text())
digest = hashlib.sha256(base64.b64decode(manifest["key"])).digest()[:16]
ident = "".join(chr(ord("a") + (b >> 4)) + chr(ord("a") + (b & 15)) for b in digest)
gecko = manifest.get("browser_specific_settings", {}).get("gecko", {}).get("id")
common = {"name": "com.pelmora.bridge", "description": "PELMORA for Linux", "path": program, "type": "stdio"}
out.mkdir(parents=True, exist_ok=True)
(out / "chromium.json").write_text(json.dumps({**common, "allowed_origins": [f"chrome-extension://{ident}/"]}, indent=2) + "\n")
(out / "firefox.json").write_text(json.dumps({**common, "allowed_extensions": [gecko] if gecko else []}, indent=2) + "\n")
