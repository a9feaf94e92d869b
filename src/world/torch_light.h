// Cave mode: the torches met while loading light the caves around them in
// the light map.
#ifndef VORLITH_WORLD_TORCH_LIGHT_H
#define VORLITH_WORLD_TORCH_LIGHT_H

#include <cstdint>
#include <vector>

#include "base/orientation.h"
#include "world/terrain.h"

// A torch met while loading in cave mode.
struct Torch {
    int64_t x, z;  // area column (TerrainShape::column)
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

// The box a torch at level y of column (x, z) lights: the columns
// x - kTorchReachBefore .. x + kTorchReachAfter by the same around z, and
// the light-map bytes (two levels each) that hold the levels
// y - kTorchLevelsBelow + 2k for k < kTorchLevelBytes: y - 9 to y + 8 when
// level y - 9 starts a byte.
constexpr int kTorchReachBefore = 18;
constexpr int kTorchReachAfter = 17;
constexpr int kTorchLevelsBelow = 9;
constexpr int kTorchLevelBytes = 9;

// Whether the box of a torch in column (x, z) reaches a column of
// x0 .. x1 by z0 .. z1 (bounds included).
inline bool torchBoxReaches(int64_t x, int64_t z, int64_t x0, int64_t x1, int64_t z0, int64_t z1) {
    return x + kTorchReachAfter >= x0 && x - kTorchReachBefore <= x1 && z + kTorchReachAfter >= z0 &&
           z - kTorchReachBefore <= z1;
}

// Sets to 0xFF the light map bytes of terrain that each torch lights: those
// of its box in the columns of area, of those only the columns of map (the
// whole map's area): a map drawn in one pass has them all, each of several
// passes also those of the chunk around it that belong to the map. The
// work is spread over the workers. See TorchCensus for the lists used
// instead of torches.
// REQUIRES: terrain is allocated for area.
void lightTorches(Terrain& terrain, const ChunkArea& area, const ChunkArea& map,
                  const std::vector<Torch>& torches);

#endif
