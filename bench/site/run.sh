#!/usr/bin/env bash
# Times qel and Hugo side by side on the same generated site of N pages (default 10000), whole
# process with hyperfine: a cold build (empty output folder and caches), a warm one (a second
# build, nothing changed), and a cold build of the same site whose front page lists every page,
# 10 to a page. Prints the minimum and the median of RUNS runs (default 3), the CPU time, pages
# per second at the minimum, qel's share of Hugo's time, and the peak memory of one cold build
# of each, with the load average before and after.
# Usage: bench/site/run.sh [N] [QEL_BINARY] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
count="${1:-10000}"
qel="$(realpath "${2:-$here/../../build/src/qel}")"
runs="${3:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/generate.py" "$count" "$work/plain"
python3 "$here/generate.py" "$count" "$work/listed" 10
# The generated files, and before each cold build the removed ones, are on disk first, so that no
# build shares the disk with the writing back of what came before it.
sync
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# Hugo builds future-dated pages too, as qel does.
qel_cold() { echo "rm -rf '$1/qel/public' '$1/qel/.qel' && sync"; }
hugo_cold() { echo "rm -rf '$1/hugo/public' '$1/hugo/resources' && sync"; }
qel_build() { echo "cd '$1/qel' && '$qel' build"; }
hugo_build() { echo "cd '$1/hugo' && hugo --quiet --buildFuture"; }

hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" --style basic \
    --command-name "qel cold" --prepare "$(qel_cold "$work/plain")" "$(qel_build "$work/plain")" \
    --command-name "hugo cold" --prepare "$(hugo_cold "$work/plain")" "$(hugo_build "$work/plain")" \
    --command-name "qel warm" --prepare "sync" "$(qel_build "$work/plain")" \
    --command-name "hugo warm" --prepare "sync" "$(hugo_build "$work/plain")" \
    --command-name "qel list" --prepare "$(qel_cold "$work/listed")" "$(qel_build "$work/listed")" \
    --command-name "hugo list" --prepare "$(hugo_cold "$work/listed")" "$(hugo_build "$work/listed")" >/dev/null
test -f "$work/plain/qel/public/s000/p000/index.html"
test -f "$work/plain/hugo/public/s000/p000/index.html"
test -f "$work/listed/qel/public/page/2/index.html"
test -f "$work/listed/hugo/public/page/2/index.html"

# Peak memory of one cold build each.
peak_kb() { /usr/bin/time -f "%M" -o "$work/peak" bash -c "$1 >/dev/null 2>&1"; cat "$work/peak"; }
eval "$(qel_cold "$work/plain")" && qel_peak="$(peak_kb "$(qel_build "$work/plain")")"
eval "$(hugo_cold "$work/plain")" && hugo_peak="$(peak_kb "$(hugo_build "$work/plain")")"

echo "$count pages, $(nproc) processors, load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
/usr/bin/python3 - "$work/times.json" "$count" "$qel_peak" "$hugo_peak" <<'PY'
import json, statistics, sys
count, qel_peak, hugo_peak = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, r in results.items():
    low, mid = min(r["times"]), statistics.median(r["times"])
    cpu = r["user"] + r["system"]
    print(f"{name:9} min {low:6.2f} s  median {mid:6.2f} s  CPU {cpu:6.2f} s  ({count / low:7.0f} pages/s at the min)")
print("qel / hugo at the median:",
      ", ".join(f"{kind} {statistics.median(results['qel ' + kind]['times']) / statistics.median(results['hugo ' + kind]['times']):.2f}"
                for kind in ("cold", "warm", "list")))
extra = statistics.median(results["qel list"]["times"]) - statistics.median(results["qel cold"]["times"])
print(f"qel front page listing {count} pages by 10: {extra:+.2f} s over the cold build at the median")
print(f"peak memory, one cold build: qel {qel_peak / 1024:.0f} MB ({qel_peak * 1024 / count / 1000:.1f} KB per page), "
      f"hugo {hugo_peak / 1024:.0f} MB ({hugo_peak * 1024 / count / 1000:.1f} KB per page), qel / hugo {qel_peak / hugo_peak:.2f}")
PY
