#!/usr/bin/env python3
"""Fails when a module of the bundle links a library outside the allowed list.

A per-user install must keep starting after the distribution's upgrade, and the updater cannot
repair a shell that does not start: every library a module names (its NEEDED entries) must be
one whose soname distributions keep across releases. Each entry says why it qualifies.
"""

import argparse
import os
import re
import subprocess
import sys

ALLOWED = {
    # The web view: the sonames carry the API version (4.1), not the release.
    "libwebkit2gtk-4.1.so.0": "WebKitGTK's 4.1 API; the soname changes only with the API",
    "libjavascriptcoregtk-4.1.so.0": "JavaScriptCore of the same 4.1 API, for the web-process extension",
    "libsoup-3.0.so.0": "the HTTP library the 4.1 API is built on; soname fixed with its 3.0 API",
    # GTK 3 and what its headers make a program link.
    "libgtk-3.so.0": "GTK 3; its soname is fixed for the major version",
    "libgdk-3.so.0": "GDK, part of GTK 3",
    "libatk-1.0.so.0": "ATK, GTK 3's accessibility interface; soname 0 since 2002",
    "libgdk_pixbuf-2.0.so.0": "GdkPixbuf 2; soname 0 since 2.0",
    "libglib-2.0.so.0": "GLib 2; soname 0 since 2.0",
    "libgobject-2.0.so.0": "GObject, part of GLib 2",
    "libgio-2.0.so.0": "GIO, part of GLib 2",
    "libgmodule-2.0.so.0": "GModule, part of GLib 2",
    # The rest of GTK 3's link line. A linker that keeps every library it is given (GCC's
    # sanitizer options turn --as-needed off) names them too; their sonames are as old.
    "libpango-1.0.so.0": "Pango; soname 0 since 1.0 (2002)",
    "libpangocairo-1.0.so.0": "Pango's cairo backend, part of Pango",
    "libcairo.so.2": "cairo; soname 2 since 1.0 (2005)",
    "libcairo-gobject.so.2": "cairo's GObject types, part of cairo",
    "libharfbuzz.so.0": "HarfBuzz; soname 0 since its first release",
    "libz.so.1": "zlib; soname 1 since 1996",
    "libsecret-1.so.0": "libsecret 1; soname 0 since 0.7",
    "libcurl.so.4": "libcurl; soname 4 since 2006",
    "libarchive.so.13": "libarchive 3; soname 13 since 2011",
    "libsodium.so.23": "libsodium; soname 23 since 1.0.13 (2017)",
    "libbrotlidec.so.1": "the Brotli decoder; soname 1 since 1.0 (2017)",
    "libpoppler-glib.so.8": "poppler's GLib interface (printed PDFs written again); "
                            "soname 8 since 0.18 (2011)",
    # The compiler's and the C library's own.
    "libstdc++.so.6": "GCC's C++ library; soname 6 since GCC 3.4",
    "libgcc_s.so.1": "GCC's support library",
    "libc.so.6": "glibc",
    "libm.so.6": "glibc",
    "libdl.so.2": "glibc",
    "libpthread.so.0": "glibc",
    "librt.so.1": "glibc",
}
# glibc's dynamic loader, named for the architecture.
ALLOWED_PATTERNS = [(re.compile(r"ld-linux-[a-z0-9_-]+\.so\.[0-9]+"), "glibc's loader")]
# A sanitizer build links the runtimes of GCC's sanitizers or clang's shared ones.
SANITIZER_PATTERNS = [
    (re.compile(r"lib(asan|ubsan|lsan|tsan)\.so\.[0-9]+"), "sanitizer runtime (sanitizer build)"),
    (re.compile(r"libclang_rt\.[a-z_]+-[a-z0-9_]+\.so"), "sanitizer runtime (sanitizer build)"),
]
# The modules a bundle must hold, so that a module renamed or moved is not silently skipped.
EXPECTED = ["tovina-desktop", "tovina-swap", "libtovina-web-extension.so",
            "engine/libtovina-update-engine.so"]


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def modules(bundle):
    for folder, _, files in os.walk(bundle):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and is_elf(path):
                yield os.path.relpath(path, bundle)


def needed(path):
    out = subprocess.run(["readelf", "-d", "-W", path], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def reason(soname, sanitizer):
    if soname in ALLOWED:
        return ALLOWED[soname]
    for pattern, why in ALLOWED_PATTERNS + (SANITIZER_PATTERNS if sanitizer else []):
        if pattern.fullmatch(soname):
            return why
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--sanitizer", action="store_true",
                        help="allow the sanitizers' runtimes")
    args = parser.parse_args()

    found = list(modules(args.bundle))
    problems = [f"{m}: missing from the bundle" for m in EXPECTED if m not in found]
    for module in found:
        libs = needed(os.path.join(args.bundle, module))
        for soname in libs:
            why = reason(soname, args.sanitizer)
            if why is None:
                problems.append(f"{module}: links {soname}, which is not on the allowed list")
        print(f"{module}: {' '.join(libs)}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
