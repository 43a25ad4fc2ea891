#!/usr/bin/env bash
# scripts/check-layers refuses the fixture tree with exactly the lines of its expected.txt,
# and passes the real tree.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
fixture=$here/check_layers_fixture

got=$("$repo/scripts/check-layers" --root "$fixture" 2>&1 >/dev/null)
rc=$?
if [ "$rc" -ne 1 ]; then
    echo "check-layers on the fixture: exit $rc, want 1" >&2
    exit 1
fi
if ! diff -u "$fixture/expected.txt" <(printf '%s\n' "$got"); then
    echo "check-layers on the fixture: the lines above differ from expected.txt" >&2
    exit 1
fi
"$repo/scripts/check-layers"
