# shellcheck shell=bash
# TAP-like checks for the lab tests: each prints "ok - WHAT" or "not ok - WHAT" and counts
# failures in FAILS; a test ends with `[ "$FAILS" -eq 0 ]` or its own summary.
#
#   check "the share is listed" grep -q public "$LAB_DIR/list"
#   [ "$x" = y ] && ok "x is y" || bad "x is y (got $x)"

FAILS=${FAILS:-0}
ok() { echo "ok - $*"; }
bad() {
    echo "not ok - $*"
    FAILS=$((FAILS + 1))
}
# check WHAT COMMAND...: ok when COMMAND succeeds (its output is dropped).
check() {
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then ok "$what"; else bad "$what"; fi
}
