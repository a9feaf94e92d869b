#!/usr/bin/env bash
# Memory benchmark.
#  (a) Disk cache: maps whose picture alone is at least three times the -mem
#      budget, on all cores and on one (taskset -c ${BENCH_CPU:-0}).
#      Prints the peak resident memory against the budget and against
#      the plan's estimate: the largest piece plus the largest pass terrain
#      (both as the program reports them) plus the fixed memory of the
#      program (its pages, loader and encoder buffers), measured as the peak
#      of a one-chunk render. Goal: peak <= budget. Also checks that the
#      run's pieces are gone from cache/ afterwards (a file already there
#      must stay).
#  (b) Single pass: peak resident memory against the planner's estimate,
#      terrain (with light map) plus picture, as the program reports them
#      (calcTerrainSize and calcImageSize with the whole-world crop).
#      Goal: peak <= estimate + 64 MiB.
#
# Usage: bench/memory.sh [-b BUILD_DIR] [-w WORLDS_DIR] [-l LAYOUTS]
#   BUILD_DIR defaults to build-bench next to this script's directory (any
#   Release build with the bench tools); worlds are generated into and cached
#   in WORLDS_DIR (default /tmp/vorlith-bench). LAYOUTS: the world layouts
#   measured, of region, chunks, anvil and modern (default "region"); the fixed part
#   is measured in each layout.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build-bench"
worlds=/tmp/vorlith-bench
layouts=region
while getopts "b:w:l:h" opt; do
    case $opt in
        b) build=$OPTARG ;;
        w) worlds=$OPTARG ;;
        l) layouts=$OPTARG ;;
        *) sed -n '2,23p' "$0"; exit 2 ;;
    esac
done
vorlith=$build/vorlith
. "$here/worlds.sh"
need_tools "$vorlith" "$build/bench/genworld" "$build/bench/peakrss"

mkdir -p "$worlds"

scratch=$(mktemp -d /tmp/vorlith-memory.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# run CWD ARGS... : renders with peak memory; leaves log.txt and rss.txt in
# CWD; with $pin set (taskset -c N) on one core
pin=()
run() {
    local cwd=$1
    shift
    (cd "$cwd" && "${pin[@]}" "$build/bench/peakrss" -o rss.txt "$vorlith" "$@" >log.txt 2>/dev/null)
}
peak_mib() { sed 's/.*maxrss_kib=\([0-9]*\).*/\1/' "$1/rss.txt" | awk '{printf "%.1f", $1 / 1024}'; }

# The fixed part: a render of one chunk (3 x 3 chunks of terrain, a picture
# of 74 x 298 pixels) holds the program, the loader's and the encoder's
# buffers and next to nothing else. The largest of the modes counts, in
# each layout.
declare -A fixed_of
for layout in $layouts; do
    fixed=0
    w32=$(world 32 "$layout")
    for mode in "" -night; do
        mkdir -p "$scratch/fixed"
        run "$scratch/fixed" $mode -from 0 0 -to 0 0 "$w32"
        fixed=$(awk -v a="$fixed" -v b="$(peak_mib "$scratch/fixed")" 'BEGIN{print (b > a ? b : a)}')
    done
    fixed_of[$layout]=$fixed
done

echo "(a) Disk cache: peak resident memory against the budget (MiB)"
printf '%-6s %-12s %-7s %6s %8s %5s %6s %6s %8s %6s %8s %6s %-5s %s\n' \
    cpus world mode budget picture xbudg passes piece terrain fixed estimate peak goal "cache after"
for cpu in all single; do
    if [ "$cpu" = single ]; then pin=(taskset -c "${BENCH_CPU:-0}"); else pin=(); fi
    for layout in $layouts; do
        fixed=${fixed_of[$layout]}
        for case_ in "64 12" "128 40"; do
            read -r size budget <<<"$case_"
            w=$(world "$size" "$layout")
            for mode in default -night; do
                opts=()
                [ "$mode" = default ] || opts=("$mode")
                cwd="$scratch/cache-$cpu-$layout-$size-$mode"
                mkdir -p "$cwd/cache"
                echo keep >"$cwd/cache/foreign.txt"  # not the run's: must stay
                run "$cwd" "${opts[@]}" -mem "$budget" "$w" -file out.png
                left=$(find "$cwd/cache" -type f ! -name foreign.txt | wc -l)
                [ -f "$cwd/cache/foreign.txt" ] || left="$left, foreign file removed!"
                awk -v cpu="$cpu" -v w="w$size-$layout" -v mode="$mode" -v budget="$budget" -v fixed="$fixed" \
                    -v peak="$(peak_mib "$cwd")" -v left="$left" '
                    /^Image dimensions are/ { split($4, d, "x"); picture = d[1] * d[2] * 4 / 1048576 }
                    /^Pass [0-9]+ of/ { passes = $4 + 0; sub(/\.\.\./, "", passes) }
                    /^Creating temporary image:/ { v = $NF; sub(/MiB/, "", v); if (v + 0 > piece) piece = v + 0 }
                    /^Terrain takes up/ {
                        t = $4; sub(/MiB,?/, "", t); t += 0
                        if ($5 == "lightmap") { l = $6; sub(/MiB/, "", l); t += l }
                        if (t > terrain) terrain = t
                    }
                    END {
                        est = piece + terrain + fixed
                        printf "%-6s %-12s %-7s %6d %8.1f %5.1f %6d %6.2f %8.2f %6.1f %8.1f %6.1f %-5s %s\n",
                            cpu, w, mode, budget, picture, picture / budget, passes, piece, terrain, fixed, est, peak,
                            (peak <= budget ? "met" : "MISSED"), left " of its pieces left"
                    }' "$cwd/log.txt"
            done
        done
    done
done
pin=()

echo
echo "(b) Single pass: peak resident memory against the planner's estimate (MiB)"
printf '%-12s %-7s %8s %8s %8s %8s %8s %-5s\n' world mode terrain picture estimate peak excess goal
for layout in $layouts; do
    for size in 32 64 128; do
        w=$(world "$size" "$layout")
        for mode in default -night; do
            opts=()
            [ "$mode" = default ] || opts=("$mode")
            cwd="$scratch/single-$layout-$size-$mode"
            mkdir -p "$cwd"
            run "$cwd" "${opts[@]}" "$w" -file out.png
            awk -v w="w$size-$layout" -v mode="$mode" -v peak="$(peak_mib "$cwd")" '
                /^Image dimensions are/ { split($4, d, "x"); picture = d[1] * d[2] * 4 / 1048576 }
                /^Pass [0-9]+ of/ { passes++ }
                /^Terrain takes up/ {
                    t = $4; sub(/MiB,?/, "", t); terrain = t + 0
                    if ($5 == "lightmap") { l = $6; sub(/MiB/, "", l); terrain += l }
                }
                END {
                    if (passes > 0) { printf "%-12s %-7s not a single pass\n", w, mode; exit }
                    est = terrain + picture
                    printf "%-12s %-7s %8.1f %8.1f %8.1f %8.1f %+8.1f %-5s\n", w, mode, terrain, picture, est, peak,
                        peak - est, (peak <= est + 64 ? "met" : "MISSED")
                }' "$cwd/log.txt"
        done
    done
done
