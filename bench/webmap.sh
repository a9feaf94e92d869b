#!/usr/bin/env bash
# What the web map costs: renders each generated world whole with -split
# PATH and with -webmap PATH (and with -webmap PATH -file NAME, both
# outputs of one render), in turns, and reports the fastest wall time of
# each and the ratio webmap / split. The goal is a ratio of at most 1.5 on
# all processors.
#
# Usage: bench/webmap.sh [options]
#   -b DIR     build directory (default: build-bench next to this script's directory;
#              any build type, the profiling build of bench.sh included)
#   -w DIR     where the generated worlds are cached (default /tmp/vorlith-bench-webmap)
#   -s SIZES   world sizes in chunks per side (default "128")
#   -l LAYOUTS world layouts (default "region")
#   -c CPUS    "all" (default), "single" (taskset -c $BENCH_CPU, default core 0), a number N
#              (taskset -c 0-(N-1)), or several of these
#   -r N       turns; the fastest run of each kind counts (default 3)
#
# Columns: wall times in seconds of -split, -webmap and -webmap with -file;
# ratio = webmap / split; files = tiles written by -split and by -webmap;
# rss = peak resident memory of -split and -webmap in MiB.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build-bench"
worlds=/tmp/vorlith-bench-webmap
sizes="128"
layouts="region"
cpus="all"
repeat=3
while getopts "b:w:s:l:c:r:h" opt; do
    case $opt in
        b) build=$OPTARG ;;
        w) worlds=$OPTARG ;;
        s) sizes=$OPTARG ;;
        l) layouts=$OPTARG ;;
        c) cpus=$OPTARG ;;
        r) repeat=$OPTARG ;;
        *) sed -n '2,20p' "$0"; exit 2 ;;
    esac
done
cpu0=${BENCH_CPU:-0}

vorlith=$build/vorlith
. "$here/worlds.sh"
need_tools "$vorlith" "$build/bench/genworld" "$build/bench/peakrss"

mkdir -p "$worlds"

scratch=$(mktemp -d /tmp/vorlith-bench-webmap-run.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# run KIND PIN... -- ARGS...: one render in a clean scratch directory;
# prints "wall_s rss_MiB files".
run() {
    local kind=$1
    shift
    local pin=()
    while [ "$1" != -- ]; do pin+=("$1"); shift; done
    shift
    rm -rf "$scratch/out" "$scratch/output.png"
    mkdir -p "$scratch/out"
    case $kind in
        split) set -- "$@" -split "$scratch/out/tiles" ;;
        webmap) set -- "$@" -webmap "$scratch/out/web" ;;
        both) set -- "$@" -webmap "$scratch/out/web" -file "$scratch/out/map.png" ;;
    esac
    (cd "$scratch" && VORLITH_PROFILE_OUT=/dev/null "${pin[@]}" "$build/bench/peakrss" -q -o "$scratch/rss.txt" "$vorlith" "$@" >/dev/null)
    grep -q 'exit=0' "$scratch/rss.txt" || { echo "render failed: $vorlith $*" >&2; exit 1; }
    local files
    files=$(find "$scratch/out" -name '*.png' | wc -l)
    awk -v files="$files" '{
        for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        printf "%s %.0f %d\n", v["wall_s"], v["maxrss_kib"] / 1024, files
    }' "$scratch/rss.txt"
}

# smaller A B: whether A < B (or B is empty)
smaller() { [ -z "$2" ] || awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 < b + 0) }'; }

printf '%-6s %4s %-6s %7s %7s %7s %6s %7s %7s %7s %7s\n' \
    cpus size layout split webmap both ratio files_s files_w rss_s rss_w
for cpu in $cpus; do
    case $cpu in
        single) pin=(taskset -c "$cpu0") ;;
        all) pin=(env) ;;
        *) pin=(taskset -c "0-$((cpu - 1))") ;;
    esac
    for layout in $layouts; do
        for size in $sizes; do
            w=$(world "$size" "$layout")
            declare -A best=() rss=() files=()
            # In turns, so that a burst of other load spoils one turn of
            # each kind rather than all runs of one.
            for ((k = 0; k < repeat; k++)); do
                for kind in split webmap both; do
                    read -r t m f < <(run "$kind" "${pin[@]}" -- "$w")
                    if smaller "$t" "${best[$kind]:-}"; then
                        best[$kind]=$t
                        rss[$kind]=$m
                        files[$kind]=$f
                    fi
                done
            done
            ratio=$(awk -v a="${best[webmap]}" -v b="${best[split]}" 'BEGIN { printf "%.2f", a / b }')
            printf '%-6s %4s %-6s %7s %7s %7s %6s %7s %7s %7s %7s\n' "$cpu" "$size" "$layout" \
                "${best[split]}" "${best[webmap]}" "${best[both]}" "$ratio" \
                "${files[split]}" "${files[webmap]}" "${rss[split]}" "${rss[webmap]}"
            unset best rss files
        done
    done
done
