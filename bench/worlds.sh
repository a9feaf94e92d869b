# Shared by bench.sh and memory.sh (sourced): the generated worlds, cached in
# $worlds and made with $build/bench/genworld.

# world SIZE LAYOUT -> path, generated once
world() {
    local dir="$worlds/w$1-$2"
    if [ ! -f "$dir/level.dat" ]; then
        rm -rf "$dir"
        "$build/bench/genworld" "$dir" "$1" --layout "$2" >/dev/null
    fi
    echo "$dir"
}
