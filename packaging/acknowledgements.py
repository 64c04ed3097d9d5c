#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Lists the outside works the built program uses: every shared library its files link or open
# (found by the dynamic loader, so a build without an optional library lists only what it has)
# and every outside program it runs, each with its Debian package's licence and first copyright
# line, read from /usr/share/doc/<package>/copyright: for a library, from the paragraph that covers
# the library's own files where the file is machine-readable.
#
#   acknowledgements.py OUT.json --files ELF... --opens NAME... --runs PROGRAM...
import fnmatch, json, os, re, shutil, subprocess, sys

def args():
    out, groups, key = sys.argv[1], {"--files": [], "--opens": [], "--runs": []}, None
    for a in sys.argv[2:]:
        if a in groups:
            key = a
        elif key:
            groups[key].append(a)
    return out, groups["--files"], groups["--opens"], groups["--runs"]

def libraries(files):
    found = {}
    for f in files:
        if not os.path.isfile(f):
            continue
        text = subprocess.run(["ldd", f], capture_output=True, text=True).stdout
        for m in re.finditer(r"^\s*(\S+) => (/\S+)", text, re.M):
            found.setdefault(m.group(1), m.group(2))
    return found

def opened(sonames):
    found = {}
    cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    for s in sonames:
        # A library the program opens by name: libNAME.so.N as the loader's cache has it.
        name = re.escape(s) if ".so" in s else r"lib" + re.escape(s) + r"\.so\.\d+"
        m = re.search(r"^\s*(" + name + r") \(.*x86-64.*\) => (\S+)", cache, re.M)
        if m:
            found[m.group(1)] = m.group(2)
    return found

def candidates(path):
    # Debian 12 merges /lib into /usr/lib, and dpkg knows a file under the name it was shipped with.
    found = [path, os.path.realpath(path)]
    for p in list(found):
        if p.startswith("/usr/lib/"):
            found.append(p[4:])
        elif p.startswith("/lib/"):
            found.append("/usr" + p)
    return list(dict.fromkeys(found))

def owners(paths):
    # One dpkg call for every path: asked one at a time, a build's few hundred libraries take minutes.
    names = sorted({c for p in paths for c in candidates(p)})
    shipped = {}
    if names:
        text = subprocess.run(["dpkg", "-S"] + names, capture_output=True, text=True).stdout
        for line in text.splitlines():
            package, _, file = line.partition(": ")
            if file and ", " not in file:
                shipped.setdefault(file.strip(), package.split(":")[0].split(",")[0].strip())
    return {p: next((shipped[c] for c in candidates(p) if c in shipped), None) for p in paths}

FIELDS = {}

def field(package, name):
    if package not in FIELDS:
        r = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}\t${Version}\t${Homepage}", package],
                           capture_output=True, text=True)
        FIELDS[package] = dict(zip(["source:Package", "Version", "Homepage"],
                                   r.stdout.split("\t") if r.returncode == 0 else ["", "", ""]))
    return FIELDS[package].get(name, "").strip()

LICENCES = [  # (pattern in a free-form copyright text, SPDX-style name), most specific first
    (r"GCC Runtime Library Exception", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    (r"GNU Affero General Public License", "AGPL-3.0"),
    (r"GNU Lesser General Public License[^.]{0,80}version 3|LGPL-?3", "LGPL-3.0-or-later"),
    (r"GNU Lesser General Public License[^.]{0,80}version 2\.1|LGPL-?2\.1", "LGPL-2.1-or-later"),
    (r"GNU (Library|Lesser) General Public License|LGPL", "LGPL-2.0-or-later"),
    (r"GNU General Public License[^.]{0,80}version 3|GPL-?3", "GPL-3.0-or-later"),
    (r"GNU General Public License[^.]{0,80}version 2|GPL-?2", "GPL-2.0-or-later"),
    (r"GNU General Public License|\bGPL\b", "GPL"),
    (r"Apache License|Apache 2\.0 license", "Apache-2.0"),
    (r"Mozilla Public License", "MPL-2.0"),
    (r"Boost Software License", "BSL-1.0"),
    (r"zlib License|the zlib license|freely, subject to the following restrictions", "Zlib"),
    (r"Redistributions of source code must retain", "BSD"),
    (r"Permission is hereby granted, free of charge", "MIT"),
    (r"Permission to use, copy, modify, distribute,? and sell", "X11"),
    (r"public domain", "public-domain"),
    (r"Permission to use, copy, modify,? and(/or)? distribute", "ISC"),
]

def stanzas(text):
    return [s for s in re.split(r"\n\s*\n", text) if s.strip()]

def value(stanza, key):
    m = re.search(r"^" + key + r":[ \t]*(.*(?:\n[ \t]+.*)*)", stanza, re.M | re.I)
    return m.group(1) if m else None

def first_copyright(text):
    for line in text.splitlines():
        line = line.strip().lstrip("©").strip()
        if re.match(r"(Copyright|\(C\)|©|\d{4})", line, re.I) and re.search(r"\d{4}|[A-Za-z]{3,}", line):
            line = re.sub(r"^((Copyright:?|Holders:)\s*)+", "", line, flags=re.I).strip()
            if line:
                return line
    return ""

def patterns(stanza):
    return (value(stanza, "Files") or "").split()

def covering(paragraphs, path):
    # The machine-readable format's rule: of the paragraphs whose patterns match a file, the last.
    found = None
    for p in paragraphs:
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns(p)):
            found = p
    return found

def library_folder(paragraphs, soname):
    # Where a library's own sources are, among the folders the copyright file names: one named
    # after the library (libblkid/, src/libaudit/), else the sources' lib/ folder.
    stem = re.sub(r"\.so.*$", "", soname)
    stem = stem[3:] if stem.startswith("lib") else stem
    names = {stem, "lib" + stem, stem.replace("_", "-"), stem.replace("-", "_"), "lib" + stem.replace("-", "_")}
    # A folder is named whole ("libblkid/*") or by its kinds of file ("libacl/*.c").
    folders = [m.group(1) for p in paragraphs for pattern in patterns(p)
               for m in [re.fullmatch(r"(.+)/\*(\.\w+)?", pattern)] if m]
    named = [f for f in folders if f.split("/")[-1] in names]
    if named:
        return named[0]
    # Sources at the top with a paragraph of their own (and lib/ then holds borrowed code).
    if covering(paragraphs, "pelmora-probe.c") is not covering(paragraphs, "pelmora-probe"):
        return ""
    # lib/ as a paragraph of its own; listed among build scripts it is borrowed code, not the library.
    alone = [p for p in paragraphs if "lib/*" in patterns(p) and all(x.startswith("lib/") for x in patterns(p))]
    return "lib" if alone else None

def read_copyright(package, soname=None):
    path = f"/usr/share/doc/{package}/copyright"
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return None, ""
    if re.match(r"Format:\s*\S*(dep5|copyright-format)", text, re.I):
        files = [s for s in stanzas(text) if value(s, "Files")]
        # The paragraph that covers the library's own files (a library of a source package whose
        # programs are under another licence), else the one of the sources as a whole.
        folder = library_folder(files, soname) if soname else None
        main = covering(files, (folder + "/" if folder else "") + "pelmora-probe.c") if folder is not None else None
        main = main or covering(files, "pelmora-probe.c") or (files[0] if files else None)
        if main:
            licence = (value(main, "License") or "").splitlines()[0].strip()
            holder = [h.strip() for h in (value(main, "Copyright") or "").splitlines()
                      if h.strip() and not h.strip().endswith(":")]
            # Debian says so where its build turns on parts under a stronger licence than the sources'.
            built = re.search(r"resulting binaries are licensed under GPL v?(\d)(\+?)", text)
            if built:
                licence = "GPL-%s%s (as Debian builds it)" % (built.group(1), "+" if built.group(2) else "")
            if not licence:
                licence = next((n for p, n in LICENCES if re.search(p, text, re.I)), "")
            return licence or None, re.sub(r"^Holders:\s*", "", holder[0]) if holder else ""
    for pattern, name in LICENCES:
        if re.search(pattern, text, re.I):
            return name, first_copyright(text)
    return None, first_copyright(text)

# Libraries whose own licence the Debian copyright file does not give: e2fsprogs' file puts all of
# it under GPL-2 for simplicity, while its NOTICE puts the com_err library (lib/et), which Kerberos
# links, under an MIT-style licence of its own. By soname: the card's name, licence and holder.
OWN = {
    "libcom_err.so.2": ("com_err (e2fsprogs)", "MIT-style",
                        "1987, 1988 the Student Information Processing Board of the Massachusetts Institute of Technology"),
}

def entry(package, kind, what):
    source = field(package, "source:Package") or package
    licence, holder = read_copyright(package, what if kind == "library" else None)
    if kind == "library" and what in OWN:
        source, licence, holder = OWN[what]
    # A misspelling in Debian's own file (alsa-lib's "LPGL-2.1+").
    licence = re.sub(r"\bLPGL\b", "LGPL", licence) if licence else licence
    return {"name": source, "package": package, "version": field(package, "Version"), "kind": kind,
            "licence": licence or "see /usr/share/doc/%s/copyright" % package, "copyright": holder,
            "homepage": field(package, "Homepage"), "uses": [what]}

def main():
    out, files, opens, runs = args()
    works = {}
    def add(package, kind, what):
        e = entry(package, kind, what)
        key = (e["name"], kind)
        if key in works:
            works[key]["uses"] = sorted(set(works[key]["uses"]) | {what})
        else:
            works[key] = e
    linked = {s: p for s, p in {**libraries(files), **opened(opens)}.items() if "pelmora" not in s.lower()}
    programs = {r: shutil.which(r) for r in runs}
    owner = owners(list(linked.values()) + [p for p in programs.values() if p])
    for soname, path in sorted(linked.items()):
        if owner.get(path):
            add(owner[path], "library", soname)
    for program in runs:
        if programs[program] and owner.get(programs[program]):
            add(owner[programs[program]], "program", program)
    listed = sorted(works.values(), key=lambda w: (w["kind"], w["name"].lower()))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        json.dump(listed, f, indent=1, ensure_ascii=False)
        f.write("\n")
    os.replace(out + ".tmp", out)

main()
