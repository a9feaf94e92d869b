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

// A torch anywhere in the map: its world block column and world level.
struct WorldTorch {
    int64_t x, z;
    int y;
    bool operator<(const WorldTorch& o) const { return x != o.x ? x < o.x : (z != o.z ? z < o.z : y < o.y); }
    bool operator==(const WorldTorch& o) const { return x == o.x && z == o.z && y == o.y; }
};

// The torches of the whole map, gathered while the passes load their
// terrain, so that a pass can light its caves with the torches of its
// neighbours too: a torch's light reaches further than the one chunk a
// pass loads around its area.
class TorchCensus {
public:
    // While gathering, every load adds the torches it meets to census
    // (those of the chunks around its area too) instead of lighting them.
    // Null ends it; the census is then sorted and kept unique.
    static void gatherInto(std::vector<WorldTorch>* census);
    // While lighting from census, every load lights the torches of census
    // that reach its area besides the ones it meets. Null ends it.
    static void lightFrom(const std::vector<WorldTorch>* census);
};

// Sets to 0xFF the light map bytes that each torch lights: those of the
// levels y - 9 to y + 8 in the area columns x - 18 .. x + 17 by
// z - 18 .. z + 17, of those only the columns of the map (g_Pass's total
// area): a map drawn in one pass has them all, each of several passes
// also those of the chunk around it that belong to the map. The work is
// spread over the workers. See TorchCensus for the lists used instead of
// torches.
// REQUIRES: the terrain buffers of the current pass are allocated.
void lightTorches(const std::vector<Torch>& torches);

#endif
