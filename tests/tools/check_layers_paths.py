#!/usr/bin/env python3
"""scripts/check-layers keeps each folder's include path; this compares it with the include
directories the build really gives every source file under src/ (compile_commands.json).
Directories outside src/ (libraries, generated headers) are not part of the comparison.

Usage: check_layers_paths.py BUILD_DIR
"""
import json
import os
import shlex
import subprocess
import sys

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def include_dirs(args, cwd):
    out = []
    for i, a in enumerate(args):
        if a in ("-I", "-iquote") and i + 1 < len(args):
            d = args[i + 1]
        elif a.startswith("-I") and len(a) > 2:
            d = a[2:]
        else:
            continue
        d = os.path.relpath(os.path.normpath(os.path.join(cwd, d)), REPO)
        if d == "src" or d.startswith("src" + os.sep):
            out.append(d)
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(os.path.join(sys.argv[1], "compile_commands.json")) as f:
        commands = json.load(f)
    want = {}
    for e in commands:
        src = os.path.relpath(os.path.normpath(os.path.join(e["directory"], e["file"])), REPO)
        if not src.startswith("src" + os.sep):
            continue
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        want.setdefault(os.path.dirname(src), {})[src] = include_dirs(args, e["directory"])
    if not want:
        print("no source of src/ in the compile commands", file=sys.stderr)
        return 1
    faults = 0
    for folder, files in sorted(want.items()):
        script = subprocess.run([os.path.join(REPO, "scripts", "check-layers"), "--include-path", folder],
                                capture_output=True, text=True, check=True).stdout.split()
        wrong = {src: dirs for src, dirs in sorted(files.items()) if dirs != script}
        if wrong:
            src, dirs = next(iter(wrong.items()))
            print(f"{folder}: the build gives {src} (and {len(wrong) - 1} more) the include path "
                  f"{' '.join(dirs) or '(none)'}; check-layers has {' '.join(script) or '(none)'}", file=sys.stderr)
            faults += 1
    if faults:
        print("check_layers_paths: update include_path in scripts/check-layers", file=sys.stderr)
        return 1
    print(f"check_layers_paths: {len(want)} folders agree with the build")
    return 0


if __name__ == "__main__":
    sys.exit(main())
