// Cave mode: the torches met while loading light the caves around them in
// the light map.
#ifndef VORLITH_WORLD_TORCH_LIGHT_H
#define VORLITH_WORLD_TORCH_LIGHT_H

#include <cstdint>
#include <vector>

// A torch met while loading in cave mode.
struct Torch {
    int64_t x, z;  // area column (world/area.h)
    int y;         // world level
};

// Sets to 0xFF the light map bytes that each torch lights: those of the
// levels y - 9 to y + 8 in the area columns x - 18 .. x + 17 by
// z - 18 .. z + 17, of those only the columns at least one chunk inside the
// area. The work is spread over the workers.
// REQUIRES: the terrain buffers of the current pass are allocated.
void lightTorches(const std::vector<Torch>& torches);

#endif
