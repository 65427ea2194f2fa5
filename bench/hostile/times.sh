#!/usr/bin/env bash
# Times two qel programs side by side with hyperfine on the same hostile projects of make.py (a
# build of the project, or `qel import hugo` for the hugo-* kinds), whole process, each run from a
# fresh copy and under the same 6 GB address-space cap as run.sh. Prints, for each program, the
# minimum and median wall time, the minimum and median CPU time of qel itself (user and system,
# each run timed by /usr/bin/time), hyperfine's mean user and system CPU time of the whole command
# and the exit status, with the load average before and after. A run that ends in an error (such
# as running out of template work) is timed like any other. TIME_LIMIT=SECONDS stops each run after
# that long (exit 124), for a program that would take hours.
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

run_command() { # PROGRAM PROJECT NAME
    local timed="/usr/bin/time -a -o '$work/cpu-$3' -f '%U %S' timeout $limit '$1'"
    if [[ "$(basename "$2")" == hugo-* ]]; then
        echo "bash -c \"ulimit -v 6000000; cd '$work/run' && $timed import hugo '$2' imported --hints off >/dev/null 2>&1\""
    else
        echo "bash -c \"ulimit -v 6000000; cd '$work/run' && $timed build --hints off >/dev/null 2>&1\""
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
    python3 - "$1" "$work" <<'EOF'
import json, statistics, sys
for result in json.load(open(sys.argv[1]))["results"]:
    times = result["times"]
    codes = sorted(set(result.get("exit_codes", [])))
    # /usr/bin/time writes a line of its own before the times of a run that ended with an error.
    cpu = [float(user) + float(system) for user, system in
           (line.split() for line in open(f"{sys.argv[2]}/cpu-{result['command']}") if len(line.split()) == 2)]
    print(f"  {result['command']:<10} min {min(times):8.3f} s, median {statistics.median(times):8.3f} s, "
          f"CPU min {min(cpu):8.3f} s, median {statistics.median(cpu):8.3f} s, "
          f"user {result['user']:8.3f} s, system {result['system']:7.3f} s, {len(times)} runs, exit {codes}")
EOF
}

for kind in "$@"; do
    project="$work/$kind"
    python3 "$here/make.py" "$new" "$kind" "$project"
    echo "$kind: load before $(cut -d' ' -f1-3 /proc/loadavg)"
    rm -f "$work/cpu-new" "$work/cpu-other"
    hyperfine -N -i --runs "$runs" --style none --export-json "$work/times.json" \
        --command-name new --prepare "$(prepare_command "$project")" "$(run_command "$new" "$project" new)" \
        --command-name other --prepare "$(prepare_command "$project")" "$(run_command "$other" "$project" other)" >/dev/null
    report "$work/times.json"
    echo "  load after $(cut -d' ' -f1-3 /proc/loadavg)"
done
