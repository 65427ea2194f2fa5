#!/usr/bin/env bash
# Builds the hostile projects of make.py with qel, whole process under /usr/bin/time -v, and prints
# for each the exit status, the wall and CPU time and the peak memory, with the load average. The
# hugo-* kinds are Hugo sites, run through `qel import hugo` (which also builds the new project);
# KIND:MB makes their page MB megabytes long, KIND:COUNT gives the one-page kinds COUNT faults, and
# pages-same-image:COUNT is COUNT pages, each with the same finding amid text of its own, and
# hugo-ignorefiles:COUNT a Hugo site of COUNT pages whose ignoreFiles pattern backtracks on each.
# Give a second qel program (such as a build of an older commit) to run it side by side on the
# same project; every run's address space is capped at 6 GB so that a runaway build can't take
# the machine. The projects are made once and built from a fresh copy each time.
# Usage: bench/hostile/run.sh [QEL_BINARY [OTHER_QEL_BINARY]] [KIND[:MB|:COUNT]...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
read -ra all_kinds <<<"$(python3 "$here/make.py" --kinds)"
is_kind() { [[ " ${all_kinds[*]} " == *" ${1%%:*} "* ]]; }
qel="$(realpath "$here/../../build/src/qel")"
other=""
if (($#)) && ! is_kind "$1"; then qel="$(realpath "$1")"; shift; fi
if (($#)) && ! is_kind "$1"; then other="$(realpath "$1")"; shift; fi
kinds=("$@")
((${#kinds[@]})) || kinds=("${all_kinds[@]}")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

measure() { # PROGRAM PROJECT
    local status=0 command=(build --hints off)
    rm -rf "$work/run" "$work/imported"
    if [[ "$(basename "$2")" == hugo-* ]]; then
        command=(import hugo "$2" "$work/imported" --hints off)
        mkdir "$work/run"
    else
        cp -a "$2" "$work/run"
    fi
    (cd "$work/run" && ulimit -v 6000000 && /usr/bin/time -v "$1" "${command[@]}" >"$work/out" 2>"$work/time") || status=$?
    printf '  %-60s exit %s, %s s wall, %s s user, %s s system, peak %s kB, load %s\n' "$1" "$status" \
        "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")" \
        "$(sed -n 's/.*User time (seconds): //p' "$work/time")" \
        "$(sed -n 's/.*System time (seconds): //p' "$work/time")" \
        "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")" \
        "$(cut -d' ' -f1-3 /proc/loadavg)"
    grep -m1 -E 'error|Build|written' "$work/out" "$work/time" | sed 's/^[^:]*:/    /' || true
}

for kind in "${kinds[@]}"; do
    echo "$kind:"
    python3 "$here/make.py" "$qel" "$kind" "$work/$kind"
    measure "$qel" "$work/$kind"
    [[ -z "$other" ]] || measure "$other" "$work/$kind"
done
