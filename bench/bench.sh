#!/usr/bin/env bash
# Speed benchmark: renders generated worlds with the profiling build and
# compares every run with its floor, measured in the same run on the same
# machine: the time to merely inflate every chunk record of the world with
# the fastest inflate (libdeflate) plus the time to merely encode the
# produced picture's pixels with the program's PNG settings. The same floor
# with zlib's inflate is shown beside it.
#
# Usage: bench/bench.sh [options]
#   -b DIR     build directory of a profiling build (cmake -DCMAKE_BUILD_TYPE=Release
#              -DVORLITH_PROFILE=ON); default: build-bench next to this script's directory
#   -w DIR     where the generated worlds are cached (default /tmp/vorlith-bench)
#   -s SIZES   world sizes in chunks per side (default "32 64 128")
#   -l LAYOUTS world layouts: region, chunks, anvil, modern (default "region chunks")
#   -m MODES   render modes, comma-separated option sets (default "default,-night,-skylight,-cave";
#              "default" means no option, "-night -skylight" one mode with both options)
#   -c CPUS    "single" (taskset -c $BENCH_CPU, default core 0), "all", a number N (taskset -c 0-(N-1)),
#              or several of these ("single all" is the default)
#   -r N       turns of render, inflate floor and encoding floor; the fastest of each counts (default 1)
#   -W MIB     warm memory: right before each render, write and free MIB of memory (bench/freshmem),
#              so that the render gets memory the system has just freed. On a virtual machine that
#              hands idle free memory back to its host, fresh memory otherwise costs several times
#              more (see freshmem); the default measures what a run normally meets.
# Environment: PNG_LEVEL and PNG_FILTER name the program's PNG settings for the
# encoding floor (defaults: 6 and none, the program's settings; keep them
# equal to the constants in src/output/png_io.h and picture_stream.cpp).
#
# Columns: phase times in seconds (scan, load = reading + inflating +
# decoding chunks, carve = cave carving, cull, draw, piece = disk-cache
# pieces, encode = writing the picture), wall = the whole run, rss = peak
# resident memory, inflate and png = the two parts of the floor, limit their
# sum, ratio = wall / limit, zinfl = the inflate floor with zlib, zratio =
# wall / (zinfl + png), us/chk = wall time per chunk.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build-bench"
worlds=/tmp/vorlith-bench
sizes="32 64 128"
layouts="region chunks"
modes="default,-night,-skylight,-cave"
cpus="single all"
repeat=1
warm=0
while getopts "b:w:s:l:m:c:r:W:h" opt; do
    case $opt in
        b) build=$OPTARG ;;
        w) worlds=$OPTARG ;;
        s) sizes=$OPTARG ;;
        l) layouts=$OPTARG ;;
        m) modes=$OPTARG ;;
        c) cpus=$OPTARG ;;
        r) repeat=$OPTARG ;;
        W) warm=$OPTARG ;;
        *) sed -n '2,33p' "$0"; exit 2 ;;
    esac
done
level=${PNG_LEVEL:-6}
filter=${PNG_FILTER:-none}
cpu0=${BENCH_CPU:-0}

vorlith=$build/vorlith
. "$here/worlds.sh"
need_tools "$vorlith" "$build/bench/genworld" "$build/bench/peakrss" "$build/bench/inflateall" "$build/bench/pngbench" "$build/bench/freshmem"
probe=$("$vorlith" -from 0 0 -to 0 0 /nonexistent 2>&1 >/dev/null || true)
if ! grep -q '^total ' <<<"$probe"; then
    echo "$vorlith is not a profiling build (configure with -DVORLITH_PROFILE=ON)" >&2
    exit 1
fi

mkdir -p "$worlds"

# faster KEY A B: whether the KEY= figure of line A is below that of line B
faster() {
    awk -v key="$1" -v a="$2" -v b="$3" 'BEGIN {
        n = split(a, x, " "); for (i = 1; i <= n; i++) if (sub("^" key "=", "", x[i])) a = x[i]
        n = split(b, x, " "); for (i = 1; i <= n; i++) if (sub("^" key "=", "", x[i])) b = x[i]
        exit !(a + 0 < b + 0)
    }'
}

# floor_world WORLD -> path: the world as inflateall reads it. inflateall
# reads region/*.mcr; an Anvil file has the same table and records, so for a
# world with .mca files the path is a scratch folder whose region/ names each
# of them .mcr (by a link), as the program draws the .mca files alone.
floor_world() {
    local f region
    if ! compgen -G "$1/region/*.mca" >/dev/null; then echo "$1"; return; fi
    region=$(cd "$1/region" && pwd)
    rm -rf "$scratch/floor"
    mkdir -p "$scratch/floor/region"
    for f in "$region"/*.mca; do ln -s "$f" "$scratch/floor/region/$(basename "${f%.mca}").mcr"; done
    echo "$scratch/floor"
}

scratch=$(mktemp -d /tmp/vorlith-bench-run.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
nproc_all=$(nproc)

printf '%-6s %4s %-6s %-16s %6s %7s %7s %6s %6s %6s %6s %7s %7s %6s %7s %6s %7s %6s %6s %6s %6s\n' \
    cpus size layout mode chunks scan load carve cull draw piece encode wall rss_MiB inflate png limit ratio \
    zinfl zratio us/chk
summary=""
for cpu in $cpus; do
    case $cpu in
        single) pin=(taskset -c "$cpu0"); jobs=1 ;;
        all) pin=(); jobs=$nproc_all ;;
        *) pin=(taskset -c "0-$((cpu - 1))"); jobs=$cpu ;;
    esac
    IFS=',' read -r -a modelist <<<"$modes"
    for layout in $layouts; do
        for mode in "${modelist[@]}"; do
            opts=()
            [ "$mode" = default ] || read -r -a opts <<<"$mode"
            for size in $sizes; do
                w=$(world "$size" "$layout")
                fw=$(floor_world "$w")
                # Run and floors are measured in turns, so that a burst of other
                # load on the machine spoils one turn, not all of one kind.
                best="" inflate="" zinflate="" png=""
                for ((k = 0; k < repeat; k++)); do
                    [ "$warm" = 0 ] || "${pin[@]}" "$build/bench/freshmem" -w 0 -r 1 "$warm" >/dev/null
                    (cd "$scratch" && VORLITH_PROFILE_OUT="$scratch/profile.txt" \
                        "${pin[@]}" "$build/bench/peakrss" -q -o "$scratch/rss.txt" \
                        "$vorlith" "${opts[@]}" "$w" -file "$scratch/output.png")
                    wall=$(sed 's/.*wall_s=\([0-9.]*\).*/\1/' "$scratch/rss.txt")
                    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN{exit !(a < b)}'; then
                        best=$wall
                        cp "$scratch/profile.txt" "$scratch/best-profile.txt"
                        cp "$scratch/rss.txt" "$scratch/best-rss.txt"
                    fi
                    i=$("${pin[@]}" "$build/bench/inflateall" -j "$jobs" "$fw")
                    p=$("${pin[@]}" "$build/bench/pngbench" --level "$level" --filter "$filter" "$scratch/output.png")
                    [ -n "$inflate" ] && ! faster seconds "$i" "$inflate" || inflate=$i
                    [ -n "$zinflate" ] && ! faster zlib_seconds "$i" "$zinflate" || zinflate=$i
                    [ -n "$png" ] && ! faster seconds "$p" "$png" || png=$p
                done
                row=$(awk -v cpu="$cpu" -v size="$size" -v layout="$layout" -v mode="$mode" \
                    -v inflate="$inflate" -v zinflate="$zinflate" -v png="$png" '
                    FNR == NR { t[$1] = $2; next }
                    {
                        for (i = 1; i <= NF; i++) { split($i, kv, "="); r[kv[1]] = kv[2] }
                    }
                    END {
                        n = split(inflate, a, " "); for (i = 1; i <= n; i++) { split(a[i], kv, "="); f[kv[1]] = kv[2] }
                        n = split(zinflate, a, " "); for (i = 1; i <= n; i++) { split(a[i], kv, "="); z[kv[1]] = kv[2] }
                        n = split(png, a, " "); for (i = 1; i <= n; i++) { split(a[i], kv, "="); p[kv[1]] = kv[2] }
                        limit = f["seconds"] + p["seconds"]
                        zlimit = z["zlib_seconds"] + p["seconds"]
                        printf "%-6s %4d %-6s %-16s %6d %7.3f %7.3f %6.3f %6.3f %6.3f %6.3f %7.3f %7.3f %6.0f %7.3f %6.3f %7.3f %6.2f %6.3f %6.2f %6.1f\n",
                            cpu, size, layout, mode, f["chunks"], t["scan"], t["load"], t["carve"], t["cull"],
                            t["draw"], t["piece"], t["encode"], r["wall_s"], r["maxrss_kib"] / 1024,
                            f["seconds"], p["seconds"], limit, r["wall_s"] / limit, z["zlib_seconds"],
                            r["wall_s"] / zlimit, 1e6 * r["wall_s"] / f["chunks"]
                    }' "$scratch/best-profile.txt" "$scratch/best-rss.txt")
                echo "$row"
                summary+="$row"$'\n'
            done
        done
    done
done

echo
echo "Time per chunk, smallest to largest world:"
printf '%s' "$summary" | awk -v small="${sizes%% *}" -v large="${sizes##* }" '
    {
        # The mode may be several words; the 17 figures after it end the row.
        mode = $4; for (i = 5; i <= NF - 17; i++) mode = mode " " $i
        key = $1 " " $3 " " mode; us[key, $2] = $NF; keys[key] = 1
    }
    END {
        for (k in keys) if ((k, small) in us && (k, large) in us)
            printf "  %-32s %7.1f us -> %7.1f us  (x%.2f)\n", k, us[k, small], us[k, large], us[k, large] / us[k, small]
    }' | sort
