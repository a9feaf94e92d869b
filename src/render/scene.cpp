#include "render/scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "colors/biome_state.h"
#include "output/sprites.h"
#include "render/biome_tint.h"
#include "render/column_bands.h"
#include "render/terrain_access.h"
#include "world/level_range.h"
#include "world/terrain.h"

namespace {

// Read-only view of a pass's buffers with the index rules of the terrain
// layout, for the neighbour look-ups of the scene loop.
// REQUIRES (every look-up): the column (x, z) lies in the buffers and y is
// a level of it (opaque also takes the levels above the top).
struct SceneTerrainView {
    const uint8_t* cells;   // the terrain's cells
    const uint8_t* lights;  // its light map
    int H;                  // levels per column
    int MZ;                 // columns along the second axis
    int lightStride;        // light bytes per column

    int col(int x, int z) const { return x * MZ + z; }
    uint8_t block(int x, int z, int y) const { return cells[size_t(col(x, z)) * H + y]; }
    int light(int x, int z, int y) const { return lightAt(lights + size_t(col(x, z)) * lightStride, y); }
    // Levels above the top of the column count as opaque.
    bool opaque(int x, int z, int y) const { return y >= H || isOpaque(block(x, z, y)); }
};

// REQUIRES: (x, z) lies at least 2 columns inside the buffers, y < tv.H,
// and the light buffer exists.
// Returns the light level of a block whose own light may be 0: estimated from the
// neighbours towards the viewer (+x, +z, up), the second ring with a
// deduction; the top level is lit as the sky is (less at night). May
// return a value below 0, which the caller treats as 0.
// It runs for every drawn block: kept in this unit, it is inlined into the
// scene loop.
int estimateLight(const SceneTerrainView& tv, bool nightmode, int x, int z, int y) {
    const int H = tv.H;
    int L = tv.light(x, z, y);
    if (L > 0) return L;
    if (y + 1 == H) return nightmode ? 3 : 15;

    // Ring 1 (y + 1 < H here).
    const bool A = tv.opaque(x + 1, z, y);
    const bool B = tv.opaque(x, z + 1, y);
    const bool C = tv.opaque(x, z, y + 1);
    bool D;
    if (A && B && C) {
        D = tv.opaque(x + 1, z + 1, y + 1);
        if (D) return 0;
    } else {
        if (!C) L = tv.light(x, z, y + 1);
        if (!A && L == 0) L = tv.light(x + 1, z, y);
        if (!B && L == 0) L = tv.light(x, z + 1, y);
        if (L > 0) return L;
        D = tv.opaque(x + 1, z + 1, y + 1);
    }
    if (!D) {
        // Ring-1 fallback: the light above, one less.
        L = tv.light(x, z, y + 1) - 1;
        if (L > 0) return L;
    }

    // Ring 2 (L <= 0 here).
    const bool A2 = A || tv.opaque(x + 2, z, y);
    const bool B2 = B || tv.opaque(x, z + 2, y);
    const bool C2 = C || tv.opaque(x, z, y + 2);
    if (A2 && B2 && C2) {
        if (D || tv.opaque(x + 2, z + 2, y + 2)) return 0;
    } else {
        if (!C2) L = tv.light(x, z, y + 2);  // not C2 implies y + 2 < H
        if (!A2 && L <= 0) L = tv.light(x + 2, z, y) - 1;
        if (!B2 && L <= 0) L = tv.light(x, z + 2, y) - 1;
        if (L > 0 || D || tv.opaque(x + 2, z + 2, y + 2)) return L;
    }
    // Ring-2 fallback: diagonally above, two less.
    if (y + 2 >= H) return L;
    return tv.light(x + 1, z + 1, y + 2) - 2;
}

// Height shade of level y: a sigmoid from about -90.75 at level 0 to about
// +7.69 at level 127 (and towards -91 below level 0).
inline float heightShade(int y) { return float(100.0 / (1.0 + std::exp(6.0 - y * 1.3f * 0.0625)) - 91.0); }

}  // namespace

void drawScene(const Terrain& terrain, const SceneOptions& options, int startX, int startY, int cropLeft,
               int cropTop, bool diskCache, int pieceY) {
    // H levels stored per column; the picture is laid out for the D drawn.
    const int MX = int(terrain.mapsizeX), MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const int D = int(terrain.levels);
    const uint8_t* const cells = terrain.cells;
    const uint32_t* const heightMap = terrain.heightMap;
    const SceneTerrainView tv{cells, terrain.light, H, MZ, (H + 1) / 2};
    const bool nightmode = options.nightmode, skylight = options.skylight;
    const bool blendUnderground = options.blendUnderground;
    const int offsetY = options.offsetY;
    const SpriteOptions sprites = options.sprites;
    // Picture position = column part + level part + these offsets.
    const int offX = diskCache ? -66 : startX - cropLeft - 64;
    const int offY = diskCache ? -30 - pieceY : startY - cropTop - 30;

    std::vector<float> shades(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y) shades[size_t(y)] = heightShade(y + options.shadeBase);

    const bool lightAny = (nightmode || skylight) && terrain.light != nullptr;
    drawColumns(terrain, sprites.noise, offX, [&](int x, int z, int px) {
        const int c = x * MZ + z;
        if (g_BiomeMap != nullptr) tintColumn(c);
        const uint32_t range = heightMap[c];
        const int bottom = int(visibleLowest(range));
        const int top = std::min(int(visibleTop(range)), H);
        if (top <= bottom) return;

        // With sky light alone the last row along each bottom edge of the
        // picture keeps its height shade.
        bool applyLight = lightAny;
        if (applyLight && !nightmode &&
            ((z == MZ - kBorder - 1 && options.edges.bottomLeft) ||
             (x == MX - kBorder - 1 && options.edges.bottomRight)))
            applyLight = false;

        const uint8_t* column = cells + size_t(c) * H;
        const int pyBase = x + z + offsetY * (D - 1) + offY;
        // The column's sprites, bottom up, drawn in one call.
        ColumnSprite columnSprites[kMaxLevels];
        size_t count = 0;
        for (int y = bottom; y < top; ++y) {
            const uint8_t b = column[y];
            if (b == 0) continue;
            float shade = shades[size_t(y)];
            if (blendUnderground) shade -= 168;
            if (applyLight) {
                int L = estimateLight(tv, nightmode, x, z, y);
                if (L < 0) L = 0;
                if (skylight)
                    shade -= 210 - 14 * L;
                else
                    shade -= 125 - 9 * L;
            }
            // Highlight a top edge that is open towards the column drawn
            // just above this one in the picture.
            if (y >= 1 && y + 1 < H && column[y + 1] == 0 && tv.block(x - 1, z - 1, y + 1) == 0) {
                const uint8_t behindBelow = tv.block(x - 1, z - 1, y - 1);
                if ((behindBelow == 0 || behindBelow == b) &&
                    (tv.block(x - 1, z, y) == 0 || tv.block(x, z - 1, y) == 0))
                    shade += 13;
            }
            columnSprites[count++] = ColumnSprite{unsigned(pyBase - offsetY * y), b, shade};
        }
        setColumnPixels(unsigned(px), columnSprites, count, sprites);
    });
    // The shared table ends tinted for the last column, as when one thread
    // draws everything (the cave overlay draws with it).
    if (g_BiomeMap != nullptr && MX > 2 * kBorder && MZ > 2 * kBorder)
        tintColumn((MX - kBorder - 1) * MZ + (MZ - kBorder - 1));
}

PieceBounds caveOverlayBounds(const Terrain& terrain, int offsetY) {
    const int MX = int(terrain.mapsizeX), MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const int D = int(terrain.levels);
    const int levels = H < 64 ? H : 64;
    const int offY = offsetY;
    PieceBounds b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int x = kBorder; x < MX - kBorder; ++x)
        for (int z = kBorder; z < MZ - kBorder; ++z) {
            const uint8_t* column = terrain.cells + size_t(x * MZ + z) * H;
            int low = 0;
            while (low < levels && column[low] == 0) ++low;
            if (low == levels) continue;
            int high = levels - 1;
            while (column[high] == 0) --high;
            const int px = 2 * (MZ + x - z) - 66;
            const int qyBase = x + z + offY * D - 32;
            b.x0 = std::min(b.x0, px);
            b.x1 = std::max(b.x1, px + 4);
            b.y0 = std::min(b.y0, qyBase - offY * high);
            b.y1 = std::max(b.y1, qyBase - offY * low + 2);
        }
    if (b.x0 > b.x1) b = PieceBounds{0, 0, 0, 0};
    return b;
}

void drawCaveOverlay(const Terrain& terrain, const SceneOptions& options, int startX, int startY,
                     int cropLeft, int cropTop, bool diskCache, int pieceX, int pieceY) {
    const int MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels), D = int(terrain.levels);
    const uint8_t* const cells = terrain.cells;
    const int offsetY = options.offsetY;
    const SpriteOptions sprites = options.sprites;
    const int offX = diskCache ? -66 - pieceX : startX - cropLeft - 64;
    const int offY = diskCache ? -32 - pieceY : startY - cropTop - 32;
    const int levels = H < 64 ? H : 64;
    drawColumns(terrain, sprites.noise, offX, [&](int x, int z, int px) {
        const uint8_t* column = cells + size_t(x * MZ + z) * H;
        const int qyBase = x + z + offsetY * D + offY;
        for (int k = 0; k < levels; ++k) {
            const uint8_t b = column[k];
            if (b == 0) continue;
            const float a = float((k + 30) * 0.0048);
            blendPixel(unsigned(px), unsigned(qyBase - offsetY * k), b, a, sprites);
        }
    });
}
