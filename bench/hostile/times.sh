#!/usr/bin/env bash
# Times two qel programs side by side with hyperfine on the same hostile projects of make.py (a
# build of the project, or `qel import hugo` for the hugo-* kinds), whole process, each run from a
# fresh copy and under the same 6 GB address-space cap as run.sh. Prints, for each program, the
# minimum and median wall time, the mean user and system CPU time and the exit status, with the
# load average before and after. A run that ends in an error (such as running out of template
# work) is timed like any other. TIME_LIMIT=SECONDS stops each run after that long (exit 124), for
# a program that would take hours.
# Usage: bench/hostile/times.sh NEW_QEL OTHER_QEL RUNS KIND[:MB|:COUNT]...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
(($# >= 4)) || { echo "usage: $0 NEW_QEL OTHER_QEL RUNS KIND[:MB|:COUNT]..." >&2; exit 2; }
new="$(realpath "$1")"
other="$(realpath "$2")"
runs="$3"
shift 3
limit="${TIME_LIMIT:-0}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run_command() { # PROGRAM PROJECT
    if [[ "$(basename "$2")" == hugo-* ]]; then
        echo "bash -c \"ulimit -v 6000000; cd '$work/run' && timeout $limit '$1' import hugo '$2' imported --hints off >/dev/null 2>&1\""
    else
        echo "bash -c \"ulimit -v 6000000; cd '$work/run' && timeout $limit '$1' build --hints off >/dev/null 2>&1\""
    fi
}

prepare_command() { # PROJECT
    if [[ "$(basename "$1")" == hugo-* ]]; then
        echo "bash -c \"rm -rf '$work/run' && mkdir '$work/run' && sync\""
    else
        echo "bash -c \"rm -rf '$work/run' && cp -a '$1' '$work/run' && sync\""
    fi
}

report() { # JSON
    python3 - "$1" <<'EOF'
import json, statistics, sys
for result in json.load(open(sys.argv[1]))["results"]:
    times = result["times"]
    codes = sorted(set(result.get("exit_codes", [])))
    print(f"  {result['command']:<10} min {min(times):8.3f} s, median {statistics.median(times):8.3f} s, "
          f"user {result['user']:8.3f} s, system {result['system']:7.3f} s, {len(times)} runs, exit {codes}")
EOF
}

for kind in "$@"; do
    project="$work/$kind"
    python3 "$here/make.py" "$new" "$kind" "$project"
    echo "$kind: load before $(cut -d' ' -f1-3 /proc/loadavg)"
    hyperfine -N -i --runs "$runs" --style none --export-json "$work/times.json" \
        --command-name new --prepare "$(prepare_command "$project")" "$(run_command "$new" "$project")" \
        --command-name other --prepare "$(prepare_command "$project")" "$(run_command "$other" "$project")" >/dev/null
    report "$work/times.json"
    echo "  load after $(cut -d' ' -f1-3 /proc/loadavg)"
done
