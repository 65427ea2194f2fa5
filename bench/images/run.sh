#!/usr/bin/env bash
# Times qel's image conversion and vipsthumbnail side by side, whole process, on the same photos:
# COUNT photos of WIDTH x HEIGHT drawn by make_photos (the same every time, nothing fetched), each
# made into AVIF files 480, 800, 1200, 1600 and 2400 wide and JPEG files 800 and 1600 wide (qel's
# default widths; fewer where a photo is narrower).
#
# qel builds a project whose one page shows the photos, from an empty image cache. vipsthumbnail
# --linear makes each file in a process of its own, 8 at a time. Equal settings: AVIF quality 72
# at AV1 speed 4 (vips effort 5) through libaom, 8 bits, 4:2:0; JPEG quality 82 with optimised
# Huffman tables; no metadata.
#
# Prints the minimum and median wall time of RUNS runs of each (hyperfine), their processor
# time, the peak memory (qel: the whole process; vipsthumbnail: the largest single process, of
# which 8 run at once) and the load average before and after.
#
# Usage: bench/images/run.sh [COUNT] [WIDTH] [HEIGHT] [RUNS] [BUILD_FOLDER]
#   bench/images/run.sh                      12 photos of 12 MP, 3 runs
#   bench/images/run.sh 8 12240 8160 1       8 photos of 100 MP, 1 run
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
count="${1:-12}"
width="${2:-4000}"
height="${3:-3000}"
runs="${4:-3}"
build="$(realpath "${5:-$here/../../build}")"
qel="$build/src/qel"
for tool in hyperfine vipsthumbnail /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/src/make_photos" "$work/photos" "$count" "$width" "$height"

# The project: a starter site whose pictures page is replaced by one page showing every photo.
"$qel" init "$work/site" >/dev/null 2>&1
rm -rf "$work/site/content/features"
mkdir -p "$work/site/content/gallery"
{
    printf '+++\ntitle = "Gallery"\n+++\n\n'
    for photo in "$work"/photos/*.jpg; do printf '![](%s)\n\n' "$(basename "$photo")"; done
} >"$work/site/content/gallery/index.md"
cp "$work"/photos/*.jpg "$work/site/content/gallery/"

# One line per file vipsthumbnail makes: width, photo, output.
avif='[Q=72,effort=5,bitdepth=8,compression=av1,encoder=aom,subsample-mode=on,strip]'
jpeg='[Q=82,optimize-coding,strip]'
mkdir -p "$work/vips"
for photo in "$work"/photos/*.jpg; do
    for w in 480 800 1200 1600 2400; do
        ((w < width)) && echo "$w $photo $work/vips/%s_$w.avif$avif"
    done
    for w in 800 1600; do
        ((w < width)) && echo "$w $photo $work/vips/%s_$w.jpg$jpeg"
    done
done >"$work/vips.txt"
files=$(wc -l <"$work/vips.txt")

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --runs "$runs" --export-json "$work/times.json" --style basic \
    --command-name "qel build" \
    --prepare "rm -rf '$work/site/public' '$work/site/.qel'" \
    "cd '$work/site' && /usr/bin/time -f %M -a -o '$work/qel.kb' '$qel' build >/dev/null 2>&1" \
    --command-name "vipsthumbnail x8" \
    --prepare "rm -rf '$work/vips'/*" \
    "/usr/bin/time -f %M -a -o '$work/vips.kb' xargs -P 8 -n 3 sh -c 'vipsthumbnail --linear --size \"\$1\"x -o \"\$3\" \"\$2\"' _ <'$work/vips.txt'" \
    >/dev/null
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
test "$(ls "$work/site/.qel/cache/img" | wc -l)" -eq "$files"
test "$(ls "$work/vips" | wc -l)" -eq "$files"

echo "$count photos of ${width}x$height, $files files each way ($(nproc) processors)"
echo "load average before: $load_before   after: $load_after"
/usr/bin/python3 - "$work" <<'PY'
import json, statistics, sys
work = sys.argv[1]
results = json.load(open(f"{work}/times.json"))["results"]
def peak_mb(name):
    return max(int(line) for line in open(f"{work}/{name}.kb") if line.strip()) / 1024
memory = {"qel build": ("qel", "whole process"), "vipsthumbnail x8": ("vips", "largest process, 8 at once")}
low = {}
for r in results:
    name = r["command"]
    low[name] = min(r["times"])
    kind, what = memory[name]
    print(f"{name:17} min {low[name]:7.2f} s  median {statistics.median(r['times']):7.2f} s  "
          f"processor time {r['user'] + r['system']:7.1f} s  "
          f"peak memory {peak_mb(kind):6.0f} MB ({what})")
print(f"qel / vipsthumbnail at the min: {low['qel build'] / low['vipsthumbnail x8']:.2f}")
PY
