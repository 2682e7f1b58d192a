#!/usr/bin/env python3
"""Fails when a layer of the shell includes a header of a layer above it.

Each folder belongs to one layer; a file may include headers of its own layer and of the
layers below. Tests, benchmarks, fuzzers and test-support folders may include anything.
Usage: check_layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Lowest first. A folder not listed takes the layer of its nearest listed parent.
LAYERS = [
    ("common", ["common"]),
    ("platform", ["platform"]),
    ("content", ["content"]),
    ("browser", ["browser"]),
    ("webview", ["webview"]),
    ("webview backends", ["webview/fake", "webview/gtk", "webview/extension"]),
    ("manifest", ["manifest"]),
    ("app", ["app"]),
    ("update", ["update"]),
    ("commands", ["commands"]),
    ("main", ["main"]),
]
# Includes that are not layers of ours: generated headers of a folder count as the folder.
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    """The index of the layer of a path relative to shell/src or shell ("webview/gtk/x.h")."""
    best, best_len = None, -1
    for index, (_, folders) in enumerate(LAYERS):
        for folder in folders:
            if (path == folder or path.startswith(folder + "/")) and len(folder) > best_len:
                best, best_len = index, len(folder)
    return best


def exempt(rel):
    name = rel.name
    return (name.endswith(("_test.cpp", "_benchmark.cpp", "_fuzz.cpp", "_fuzzer.cpp"))
            or "testing" in rel.parts or name.endswith("test_support.h")
            or name in ("test_app.h",))


def main():
    root = pathlib.Path(sys.argv[1]) / "shell"
    problems = []
    for base in (root / "src", root):
        for f in sorted(base.rglob("*")):
            if f.suffix not in (".h", ".cpp", ".inc") or not f.is_file():
                continue
            rel = f.relative_to(base)
            if base == root and rel.parts[0] != "manifest":
                continue
            if exempt(rel):
                continue
            own = layer_of(rel.parent.as_posix())
            if own is None:
                continue
            for included in INCLUDE.findall(f.read_text(errors="replace")):
                target = layer_of(included)
                if target is not None and target > own:
                    problems.append(f"{f.relative_to(root.parent)}: includes {included} "
                                    f"({LAYERS[target][0]} is above {LAYERS[own][0]})")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
