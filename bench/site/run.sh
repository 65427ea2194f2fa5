#!/usr/bin/env bash
# Times qel and Hugo side by side on the same generated site of N pages (default 10000), whole
# process with hyperfine: a cold build (empty output folder and caches) and a warm one (a second
# build, nothing changed). Prints the minimum and the median of RUNS runs (default 3) and pages
# per second at the minimum.
# Usage: bench/site/run.sh [N] [QEL_BINARY] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
count="${1:-10000}"
qel="$(realpath "${2:-$here/../../build/src/qel}")"
runs="${3:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/generate.py" "$count" "$work"

hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" --style basic \
    --command-name "qel cold" --prepare "rm -rf '$work/qel/public' '$work/qel/.qel'" "cd '$work/qel' && '$qel' build" \
    --command-name "qel warm" --prepare "true" "cd '$work/qel' && '$qel' build" \
    --command-name "hugo cold" --prepare "rm -rf '$work/hugo/public' '$work/hugo/resources'" "cd '$work/hugo' && hugo --quiet" \
    --command-name "hugo warm" --prepare "true" "cd '$work/hugo' && hugo --quiet" >/dev/null
test -f "$work/qel/public/s000/p000/index.html"
test -f "$work/hugo/public/s000/p000/index.html"

echo "$count pages, $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$work/times.json" "$count" <<'PY'
import json, statistics, sys
count = int(sys.argv[2])
for r in json.load(open(sys.argv[1]))["results"]:
    low, mid = min(r["times"]), statistics.median(r["times"])
    print(f"{r['command']:10} min {low:6.2f} s  median {mid:6.2f} s  ({count / low:7.0f} pages/s at the min)")
PY
