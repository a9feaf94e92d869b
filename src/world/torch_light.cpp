#include "world/torch_light.h"

#include <algorithm>

#include "base/workers.h"

namespace {

std::vector<WorldTorch>* gatherCensus = nullptr;
const std::vector<WorldTorch>* lightCensus = nullptr;

// The torches of census whose light reaches area, in its columns.
std::vector<Torch> torchesReachingArea(const TerrainShape& shape, const ChunkArea& area,
                                       const std::vector<WorldTorch>& census) {
    int64_t extX, extZ;
    shape.areaExtent(extX, extZ);
    const int64_t x0 = 16 * area.fromX, z0 = 16 * area.fromZ;
    std::vector<Torch> torches;
    for (const WorldTorch& t : census) {
        const int64_t x = t.x - x0, z = t.z - z0;
        if (!torchBoxReaches(x, z, 0, extX - 1, 0, extZ - 1)) continue;
        torches.push_back(Torch{x, z, t.y});
    }
    return torches;
}

// A torch at level y of area column (X, Z) lights the columns around it,
// but only those of the map (the area less the chunk around it, when the
// map is drawn in one pass; the chunks around a pass's own area that belong
// to the map are lit too, as their carving shows in the edges of the
// pass's own columns); of those, only the ones with xMin <= x <= xMax are
// done here.
void markTorch(Terrain& terrain, const ChunkArea& area, const ChunkArea& map, int64_t X, int64_t Z, int y,
               int64_t xMin, int64_t xMax) {
    int64_t extX, extZ;
    terrain.areaExtent(extX, extZ);
    const int64_t mapX0 = 16 * (map.fromX - area.fromX);
    const int64_t mapX1 = 16 * (map.toX - area.fromX) - 1;
    const int64_t mapZ0 = 16 * (map.fromZ - area.fromZ);
    const int64_t mapZ1 = 16 * (map.toZ - area.fromZ) - 1;
    const int64_t x0 = std::max<int64_t>({X - kTorchReachBefore, mapX0, 0, xMin}),
                  x1 = std::min<int64_t>({X + kTorchReachAfter, mapX1, extX - 1, xMax});
    const int64_t z0 = std::max<int64_t>({Z - kTorchReachBefore, mapZ0, 0}),
                  z1 = std::min<int64_t>({Z + kTorchReachAfter, mapZ1, extZ - 1});
    if (x0 > x1 || z0 > z1) return;
    const uint64_t stride = (uint64_t(terrain.storedLevels) + 1) / 2;
    // The bytes of a column that hold the lit levels.
    uint64_t bytes[kTorchLevelBytes];
    int count = 0;
    for (int k = 0; k < kTorchLevelBytes; ++k) {
        const int64_t oo = int64_t(y) - kTorchLevelsBelow + 2 * k - int64_t(terrain.minLevel);
        if (oo < 0) continue;
        if (oo >= int64_t(terrain.storedLevels)) break;
        bytes[count++] = uint64_t(oo) / 2;
    }
    if (count == 0) return;
    for (int64_t x = x0; x <= x1; ++x) {
        for (int64_t z = z0; z <= z1; ++z) {
            const int64_t col = terrain.column(x, z);
            if (col < 0) continue;
            for (int k = 0; k < count; ++k) {
                const uint64_t idx = uint64_t(col) * stride + bytes[k];
                if (idx < terrain.lightSize) terrain.light[idx] = 0xFF;
            }
        }
    }
}

}  // namespace

// The torches are lit in bands of area columns side by side (each byte is
// only ever set to 0xFF, so the order does not matter).
void TorchCensus::gatherInto(std::vector<WorldTorch>* census) {
    if (census == nullptr && gatherCensus != nullptr) {
        std::sort(gatherCensus->begin(), gatherCensus->end());
        gatherCensus->erase(std::unique(gatherCensus->begin(), gatherCensus->end()), gatherCensus->end());
    }
    gatherCensus = census;
}

void TorchCensus::lightFrom(const std::vector<WorldTorch>* census) { lightCensus = census; }

void lightTorches(Terrain& terrain, const ChunkArea& area, const ChunkArea& map,
                  const std::vector<Torch>& met) {
    if (gatherCensus != nullptr) {
        const int64_t x0 = 16 * area.fromX, z0 = 16 * area.fromZ;
        for (const Torch& t : met) gatherCensus->push_back(WorldTorch{t.x + x0, t.z + z0, t.y});
        return;
    }
    std::vector<Torch> reaching;
    if (lightCensus != nullptr) {
        reaching = torchesReachingArea(terrain, area, *lightCensus);
        reaching.insert(reaching.end(), met.begin(), met.end());
    }
    const std::vector<Torch>& torches = lightCensus != nullptr ? reaching : met;
    if (torches.empty() || terrain.light == nullptr) return;
    int64_t extX, extZ;
    terrain.areaExtent(extX, extZ);
    constexpr int64_t kBand = 64;  // area columns along X per task
    const size_t bands = size_t((extX + kBand - 1) / kBand);
    // The torches whose light reaches each band.
    std::vector<std::vector<const Torch*>> reach(bands);
    for (const Torch& t : torches) {
        const int64_t from = std::max<int64_t>(0, t.x - kTorchReachBefore) / kBand;
        const int64_t to = std::min<int64_t>(extX - 1, t.x + kTorchReachAfter) / kBand;
        for (int64_t b = from; b <= to && b < int64_t(bands); ++b) reach[size_t(b)].push_back(&t);
    }
    parallelFor(bands, [&](size_t b) {
        const int64_t xMin = int64_t(b) * kBand, xMax = xMin + kBand - 1;
        for (const Torch* t : reach[b]) markTorch(terrain, area, map, t->x, t->z, t->y, xMin, xMax);
    });
}
