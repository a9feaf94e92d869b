# Shared by bench.sh, memory.sh and webmap.sh (sourced): the check that the
# tools are built, and the generated worlds, cached in $worlds and made with
# $build/bench/genworld.

# need_tools PATH...: ends the script unless every PATH is an executable
need_tools() {
    local tool
    for tool in "$@"; do
        [ -x "$tool" ] || { echo "missing $tool: build $build first (cmake --build $build)" >&2; exit 1; }
    done
}

# world SIZE LAYOUT -> path, generated once; LAYOUT is region (McRegion
# files), chunks (chunk files), anvil (the same world in Anvil files) or
# modern (the same world in the block-state chunks of 1.18, deepslate below 0)
world() {
    case $2 in
        region | chunks | anvil | modern) ;;
        *) echo "unknown world layout $2 (region, chunks, anvil or modern)" >&2; exit 1 ;;
    esac
    local dir="$worlds/w$1-$2"
    if [ ! -f "$dir/level.dat" ]; then
        rm -rf "$dir"
        "$build/bench/genworld" "$dir" "$1" --layout "$2" >/dev/null
    fi
    echo "$dir"
}
