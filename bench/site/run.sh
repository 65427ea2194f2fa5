#!/usr/bin/env bash
# Times qel and Hugo side by side on the same generated site of N pages (default 10000):
# a cold build (empty output folder and caches) and a warm one (a second build, nothing changed).
# Usage: bench/site/run.sh [N] [QEL_BINARY]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
count="${1:-10000}"
qel="$(realpath "${2:-$here/../../build/src/qel}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/generate.py" "$count" "$work"

seconds() {  # runs the command quietly and prints how long it took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

report() {  # name, cold seconds, warm seconds
    printf "%-6s cold %6.2f s (%7.0f pages/s)   warm %6.2f s (%7.0f pages/s)\n" \
        "$1" "$2" "$(echo "$count / $2" | bc -l)" "$3" "$(echo "$count / $3" | bc -l)"
}

cd "$work/qel"
rm -rf public .qel
qel_cold=$(seconds "$qel" build)
qel_warm=$(seconds "$qel" build)
test -f public/s000/p000/index.html

cd "$work/hugo"
rm -rf public resources
hugo_cold=$(seconds hugo --quiet)
hugo_warm=$(seconds hugo --quiet)
test -f public/s000/p000/index.html

echo "$count pages, $(nproc) processors"
report qel "$qel_cold" "$qel_warm"
report hugo "$hugo_cold" "$hugo_warm"
