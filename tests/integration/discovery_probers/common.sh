# shellcheck shell=bash
# Shared by the discovery lab tests: the namespace lab and small checks over JSON lines.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../lib/netlab.sh
source "$HERE/../lib/netlab.sh"
FAILS=0

# The system's own Python for the daemons that are Python scripts (wsdd).
export SYS_PATH=/usr/sbin:/usr/bin:/sbin:/bin

# expect MESSAGE FILE JQ-FILTER: the filter, run over all JSON lines as one array, must give true.
expect() {
    local msg=$1 file=$2 filter=$3
    if jq -se "$filter" "$file" >/dev/null 2>&1; then
        echo "ok   - $msg"
    else
        echo "FAIL - $msg"
        FAILS=$((FAILS + 1))
    fi
}

# expect_cmd MESSAGE CMD...: the command must succeed.
expect_cmd() {
    local msg=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "ok   - $msg"; else
        echo "FAIL - $msg"
        FAILS=$((FAILS + 1))
    fi
}

finish() {
    if [ "$FAILS" -ne 0 ]; then
        echo "--- $FAILS check(s) failed; output:"
        cat "$@" 2>/dev/null || true
        exit 1
    fi
    echo "all checks passed"
}

# listening HOST PORT: a TCP listener is up on HOST.
listening() { lab_exec "$1" ss -ltnH "sport = :$2" | grep -q LISTEN; }
