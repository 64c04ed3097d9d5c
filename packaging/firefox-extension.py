#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The extension's Firefox build from its one set of sources: the same files, with a manifest
# Firefox takes. Firefox runs no background service worker: its background is an event page of
# the same script. Chromium's "key" means nothing there (the id is the gecko one), and Firefox
# asks for optional sites through "optional_permissions".
# The same build packed as an .xpi, which Firefox ESR installs for good from about:addons once
# unsigned add-ons are allowed there.
# Usage: firefox-extension.py <source folder> <output folder> <xpi file>
import json, pathlib, shutil, sys, zipfile

source, out, xpi = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
manifest = json.loads((source / "manifest.json").read_text())
manifest.pop("key", None)
worker = manifest.get("background", {}).get("service_worker")
if worker:
    manifest["background"] = {"scripts": [worker]}
sites = manifest.pop("optional_host_permissions", [])
if sites:
    manifest["optional_permissions"] = manifest.get("optional_permissions", []) + sites
gecko = manifest.setdefault("browser_specific_settings", {}).setdefault("gecko", {})
if "id" not in gecko:
    sys.exit("firefox-extension.py: the manifest names no gecko id")
# The oldest Firefox ESR this build is known to run in.
gecko.setdefault("strict_min_version", "115.0")

staging = out.with_name(out.name + ".new")
shutil.rmtree(staging, ignore_errors=True)
shutil.copytree(source, staging)
(staging / "manifest.json").write_text(json.dumps(manifest, indent=2, ensure_ascii=False) + "\n")
shutil.rmtree(out, ignore_errors=True)
staging.rename(out)

packed = xpi.with_name(xpi.name + ".new")
with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as archive:
    for file in sorted(p for p in out.rglob("*") if p.is_file()):
        # Fixed dates: the same sources give the same bytes.
        entry = zipfile.ZipInfo(file.relative_to(out).as_posix(), date_time=(2026, 1, 1, 0, 0, 0))
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        archive.writestr(entry, file.read_bytes())
packed.rename(xpi)
