#!/usr/bin/env bash
# Regenerates src/colors/generated/ (the appearance table of the numeric
# block ids and of the named block states, gen-block-states.mjs with
# gen-block-table.mjs) from the npm packages minecraft-data and
# minecraft-assets at the versions the generator is pinned to
# (minecraft-data 3.119.0 and minecraft-assets 1.19.0: PINNED in
# gen-block-table.mjs). The packages go
# into a scratch folder (default /tmp/vorlith-gen-blocks, or $1), never into
# the project.
# Usage: bash scripts/gen-block-table.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-/tmp/vorlith-gen-blocks}
mkdir -p "$scratch"
read -r -a packages < <(node "$root/scripts/gen-block-states.mjs" --packages)
npm install --prefix "$scratch" --no-audit --no-fund --no-save "${packages[@]}"
node "$root/scripts/gen-block-states.mjs" "$scratch"
