#include "render/cave_carving.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/orientation.h"
#include "base/progress.h"
#include "base/workers.h"
#include "colors/block_ids.h"
#include "render/runs.h"
#include "render/terrain_access.h"
#include "world/terrain.h"
#include "world/torch_light.h"

namespace {

// Rows of the map per carving task.
constexpr int kRowsPerTask = 16;

// World block column of buffer column (bx, bz) of a terrain of shape laid
// out for area.
void worldColumn(const TerrainShape& shape, const ChunkArea& area, int bx, int bz, int64_t& X, int64_t& Z) {
    int64_t x, z;  // area columns
    areaColumnAt(shape.orientation, BufferPosition{bx, bz}, shape.mapsizeX, shape.mapsizeZ, x, z);
    X = x + 16 * area.fromX;
    Z = z + 16 * area.fromZ;
}

// Buffer column of world block column (X, Z) in the same; it may lie
// outside the buffers.
void bufferColumn(const TerrainShape& shape, const ChunkArea& area, int64_t X, int64_t Z, int64_t& bx,
                  int64_t& bz) {
    const int64_t x = X - 16 * area.fromX, z = Z - 16 * area.fromZ;
    const BufferPosition p = bufferPosition(shape.orientation, x, z, shape.mapsizeX, shape.mapsizeZ);
    bx = p.first;
    bz = p.second;
}

// The levels below this one may hold the torches that light the cave
// overlay.
int torchLevelEnd(int H) { return (H < 64 ? H : 64) - 1; }

// Rebuilds the explored mask from the torches of the loaded terrain: the
// torches are taken out of the terrain row by row, then the boxes around
// them are marked in bands of rows of the mask (every mark is the same
// value, so the order does not matter).
void markAroundTorches(Terrain& terrain, const ChunkArea& area, const std::vector<WorldTorch>* census) {
    const int MX = int(terrain.mapsizeX), MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const int S = (H + 1) / 2;
    uint8_t* const cells = terrain.cells;
    uint8_t* const light = terrain.light;
    clearLightmap(terrain);
    const int yEnd = torchLevelEnd(H);
    const int xLo = kBorder, xHi = MX - kBorder - 1, zLo = kBorder, zHi = MZ - kBorder - 1;
    struct TorchAt {
        int x, z, y;
    };
    const Runs blocks(xLo, xHi, kRowsPerTask);
    std::vector<std::vector<TorchAt>> found(blocks.count);
    parallelForOrdered(
        blocks.count,
        [&](size_t i, unsigned) {
            for (int x = blocks.from(i); x <= blocks.to(i); ++x)
                for (int z = zLo; z <= zHi; ++z) {
                    uint8_t* column = cells + size_t(x * MZ + z) * H;
                    for (int y = 0; y < yEnd; ++y) {
                        if (column[y] != block::kTorch) continue;
                        column[y] = 0;
                        found[i].push_back(TorchAt{x, z, y});
                    }
                }
        },
        [&](size_t i) {
            for (int x = blocks.from(i); x <= blocks.to(i); ++x)
                printProgress(unsigned(x - kBorder), unsigned(MX));
        });
    std::vector<TorchAt> torches;  // in order of x
    if (census == nullptr) {
        for (const auto& list : found) torches.insert(torches.end(), list.begin(), list.end());
    } else {
        // The torches of the whole map whose boxes reach the drawn columns.
        for (const WorldTorch& t : *census) {
            int64_t bx, bz;
            bufferColumn(terrain, area, t.x, t.z, bx, bz);
            if (!torchBoxReaches(bx, bz, xLo, xHi, zLo, zHi)) continue;
            torches.push_back(TorchAt{int(bx), int(bz), t.y - int(terrain.minLevel)});
        }
        std::sort(torches.begin(), torches.end(),
                  [](const TorchAt& a, const TorchAt& b) { return a.x < b.x; });
    }
    if (light != nullptr && !torches.empty()) {
        parallelFor(blocks.count, [&](size_t i) {
            // Mask rows xa .. xb; a torch at x marks the rows of its box.
            const int xa = blocks.from(i), xb = blocks.to(i);
            auto t = std::lower_bound(torches.begin(), torches.end(), xa - kTorchReachAfter,
                                      [](const TorchAt& a, int x) { return a.x < x; });
            for (; t != torches.end() && t->x - kTorchReachBefore <= xb; ++t) {
                const int lx0 = std::max({t->x - kTorchReachBefore, kBorder, xa});
                const int lx1 = std::min({t->x + kTorchReachAfter, xHi, xb});
                const int lz0 = std::max(t->z - kTorchReachBefore, zLo);
                const int lz1 = std::min(t->z + kTorchReachAfter, zHi);
                for (int k = 0; k < kTorchLevelBytes; ++k) {
                    const int ly = t->y - kTorchLevelsBelow + 2 * k;
                    if (ly < 0) continue;
                    if (ly >= H - 1) break;
                    for (int lx = lx0; lx <= lx1; ++lx)
                        for (int lz = lz0; lz <= lz1; ++lz) light[size_t(lx * MZ + lz) * S + ly / 2] = 0xFF;
                }
            }
        });
    }
}

// Carves one column of H levels from its top down: runs of blocks go whole;
// once more than two blocks have gone, the next air starts a cave floor,
// whose next two blocks (water not counted, it stays) stay when the mask
// marks them explored and they are not grass, leaves or snow, and go
// otherwise; every further air gives the floor two blocks again. mask: the
// column's explored mask, or null (nothing is explored).
inline void carveColumn(uint8_t* column, const uint8_t* mask, int H) {
    int removed = 0, floor = 0;
    // The air above the highest block changes nothing.
    for (int y = topOfColumn(column, H) - 1; y >= 0; --y) {
        const uint8_t b = column[y];
        if (b == block::kAir) {
            if (removed > 2)
                floor = 2;
            else
                removed = 0;
        } else if (floor == 0) {
            // The whole run of blocks down to the next air goes at once.
            int run = y;
            while (run > 0 && column[run - 1] != block::kAir) --run;
            std::memset(column + run, 0, size_t(y - run + 1));
            removed += y - run + 1;
            y = run;
        } else if (b == block::kGrass || b == block::kLeaves || b == block::kSnow) {
            column[y] = block::kAir;
            --floor;
        } else if (mask == nullptr || lightAt(mask, y) == 0) {
            column[y] = block::kAir;
            --floor;
        } else if (b != block::kWaterFlowing && b != block::kWater) {
            --floor;
        }
    }
}

}  // namespace

void gatherOverlayTorches(const Terrain& terrain, const ChunkArea& area, std::vector<WorldTorch>& census) {
    const int MX = int(terrain.mapsizeX), MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const int yEnd = torchLevelEnd(H);
    for (int x = kBorder; x < MX - kBorder; ++x)
        for (int z = kBorder; z < MZ - kBorder; ++z) {
            const uint8_t* column = terrain.cells + size_t(x * MZ + z) * H;
            for (int y = 0; y < yEnd; ++y) {
                if (column[y] != block::kTorch) continue;
                WorldTorch t;
                worldColumn(terrain, area, x, z, t.x, t.z);
                t.y = y + int(terrain.minLevel);
                census.push_back(t);
            }
        }
}

void undergroundMode(Terrain& terrain, const ChunkArea& area, bool fromTorches,
                     const std::vector<WorldTorch>* census) {
    printf("Exploring underground...\n");
    const int MX = int(terrain.mapsizeX), MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const int S = (H + 1) / 2;
    uint8_t* const cells = terrain.cells;
    uint8_t* const light = terrain.light;
    if (fromTorches) markAroundTorches(terrain, area, census);

    // Columns are carved on their own, so blocks of rows go to the workers.
    const auto carveRow = [&](int x) {
        for (int z = 0; z < MZ; ++z) {
            const size_t c = size_t(x * MZ + z);
            carveColumn(cells + c * H, light != nullptr ? light + c * S : nullptr, H);
        }
    };
    const Runs rows(0, MX - 1, kRowsPerTask);
    parallelForOrdered(
        rows.count,
        [&](size_t i, unsigned) {
            for (int x = rows.from(i); x <= rows.to(i); ++x) carveRow(x);
        },
        [&](size_t i) {
            // With the torches the mask took the first half of the progress.
            for (int x = rows.from(i); x <= rows.to(i); ++x) {
                if (fromTorches)
                    printProgress(unsigned(MX + x), unsigned(2 * MX));
                else
                    printProgress(unsigned(x), unsigned(MX));
            }
        });
    printProgress(10, 10);
}
