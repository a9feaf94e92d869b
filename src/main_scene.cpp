// Terrain preprocessing (cave carving, occlusion culling) and the isometric
// scene drawing of one pass: the scene loop and the cave overlay loop.
#include "main.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "colors.h"
#include "draw_png.h"
#include "globals.h"
#include "helper.h"
#include "worldloader.h"

// Pass-edge flags: does the area being drawn touch the bottom-left /
// bottom-right edge of the whole picture? Set by the pass planner.
unsigned char gAtBottomLeft = 1, gAtBottomRight = 1;

// Every drawn column lies at least this far inside the terrain buffers.
constexpr int kBorder = 16;

static inline bool isOpaque(uint8_t id) { return colors[id][PALPHA] == 255; }

// Light nibble of level y in the light column starting at byte lightCol.
static inline int lightAt(const uint8_t* lightCol, int y) {
    const uint8_t v = lightCol[y >> 1];
    return (y & 1) ? (v >> 4) : (v & 0x0F);
}

// Read-only view of the current pass's buffers with the index rules of the
// terrain layout, for the neighbour look-ups of the scene loop.
struct SceneTerrainView {
    int H;            // levels per column
    int MZ;           // columns along the second axis
    int lightStride;  // light bytes per column

    int col(int x, int z) const { return x * MZ + z; }
    uint8_t block(int x, int z, int y) const {
        return g_Terrain[size_t(col(x, z)) * H + y];
    }
    int light(int x, int z, int y) const {
        return lightAt(g_Light + size_t(col(x, z)) * lightStride, y);
    }
    // Levels above the top of the column count as opaque.
    bool opaque(int x, int z, int y) const { return y >= H || isOpaque(block(x, z, y)); }
};

// Light level of a block whose own light may be 0: estimated from the
// neighbours towards the viewer (+x, +z, up), the second ring with a
// deduction. May return a value below 0, which the caller treats as 0.
static int estimateLight(const SceneTerrainView& tv, int x, int z, int y) {
    const int H = tv.H;
    int L = tv.light(x, z, y);
    if (L > 0) return L;
    if (y + 1 == H) return g_Nightmode ? 3 : 15;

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

static inline void setRgb(uint8_t id, int r, int g, int b) {
    colors[id][PRED] = uint8_t(r);
    colors[id][PGREEN] = uint8_t(g);
    colors[id][PBLUE] = uint8_t(b);
}

// Tints grass, leaves and the related plants for the biome of one column.
static void tintColumn(int c) {
    const unsigned i = g_BiomeMap[c];
    if (g_Grasscolor != nullptr) {
        const uint8_t* g = g_Grasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : {uint8_t(2), uint8_t(106), uint8_t(111)}) setRgb(id, g[0], g[1], g[2]);
    }
    if (g_TallGrasscolor != nullptr) {
        const uint8_t* t = g_TallGrasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : {uint8_t(31), uint8_t(104), uint8_t(105)}) setRgb(id, t[0], t[1], t[2]);
    }
    if (g_Leafcolor != nullptr) {
        const uint8_t* f = g_Leafcolor + size_t(i) * g_FoliageDepth;
        const int r = f[0], gr = f[1], b = f[2];
        setRgb(18, r, gr, b);
        setRgb(231, clamp(r - 17), clamp(gr - 12), b);
        const int l = colorBrightness(r, gr, b);
        setRgb(232, clamp(r + (l - r) / 2 + 15), clamp(gr + (l - gr) / 2 + 16),
               clamp(b + (l - b) / 2 + 15));
    }
}

// Height shade of level y: a sigmoid from about -90.75 at level 0 to about
// +7.69 at level 127.
static inline float heightShade(int y) {
    return float(100.0 / (1.0 + std::exp(6.0 - y * 1.3f * 0.0625)) - 91.0);
}

void undergroundMode(bool explore) {
    printf("Exploring underground...\n");
    const int MX = int(g_MapsizeX), MZ = int(g_MapsizeZ), H = int(g_MapsizeY);
    const int S = (H + 1) / 2;
    if (explore) {
        // Rebuild the explored mask from the torches of the loaded terrain.
        clearLightmap();
        const int yEnd = (H < 64 ? H : 64) - 1;
        for (int x = kBorder; x <= MX - kBorder - 1; ++x) {
            printProgress(unsigned(x - kBorder), unsigned(MX));
            for (int z = kBorder; z <= MZ - kBorder - 1; ++z) {
                uint8_t* column = g_Terrain + size_t(x * MZ + z) * H;
                for (int y = 0; y < yEnd; ++y) {
                    if (column[y] != 50) continue;
                    column[y] = 0;
                    if (g_Light == nullptr) continue;
                    const int lx0 = x - 18 > kBorder ? x - 18 : kBorder;
                    const int lx1 = x + 17 < MX - kBorder - 1 ? x + 17 : MX - kBorder - 1;
                    const int lz0 = z - 18 > kBorder ? z - 18 : kBorder;
                    const int lz1 = z + 17 < MZ - kBorder - 1 ? z + 17 : MZ - kBorder - 1;
                    for (int ly = y - 9; ly <= y + 7; ly += 2) {
                        if (ly < 0) continue;
                        if (ly >= H - 1) break;
                        for (int lx = lx0; lx <= lx1; ++lx)
                            for (int lz = lz0; lz <= lz1; ++lz)
                                g_Light[size_t(lx * MZ + lz) * S + ly / 2] = 0xFF;
                    }
                }
            }
        }
    }

    // Carve every column: keep only explored cave floors.
    for (int x = 0; x < MX; ++x) {
        if (explore)
            printProgress(unsigned(MX + x), unsigned(2 * MX));
        else
            printProgress(unsigned(x), unsigned(MX));
        for (int z = 0; z < MZ; ++z) {
            const size_t c = size_t(x * MZ + z);
            uint8_t* column = g_Terrain + c * H;
            const uint8_t* mask = g_Light != nullptr ? g_Light + c * S : nullptr;
            int removed = 0, floor = 0;
            for (int y = H - 1; y >= 0; --y) {
                const uint8_t b = column[y];
                if (b == 0) {
                    if (removed > 2)
                        floor = 2;
                    else
                        removed = 0;
                } else if (floor == 0) {
                    column[y] = 0;
                    ++removed;
                } else if (b == 2 || b == 18 || b == 78) {
                    column[y] = 0;
                    --floor;
                } else if (mask == nullptr || lightAt(mask, y) == 0) {
                    column[y] = 0;
                    --floor;
                } else if (b != 8 && b != 9) {
                    --floor;
                }
            }
        }
    }
    printProgress(10, 10);
}

void optimizeTerrain2(int, int) {
    printf("Optimizing terrain...\n");
    const int MX = int(g_MapsizeX), MZ = int(g_MapsizeZ), H = int(g_MapsizeY);
    // One flag per open line of sight (x - t, y - t, z - t): groups of H flags,
    // one group per line family through a column of the current row.
    const int groups = MZ - kBorder;
    const bool work = MX > 2 * kBorder && MZ > 2 * kBorder && H > 0;
    std::vector<uint8_t> flags(work ? size_t(groups) * H : 0, 0);
    for (int x = MX - kBorder - 1; x >= kBorder; --x) {
        const int s = MX - kBorder - 1 - x;
        printProgress(unsigned(s), unsigned(MX - kBorder));
        if (!work) continue;
        const int base = s % H;
        for (int z = kBorder; z <= MZ - kBorder - 1; ++z) {
            const int c = x * MZ + z;
            uint8_t* group = flags.data() + size_t((s + z - kBorder) % groups) * H;
            const uint8_t* column = g_Terrain + size_t(c) * H;
            int lowest = 255, highest = 0;
            int f = base;
            for (int y = 0; y < H; ++y, ++f) {
                if (f == H) f = 0;
                if (group[f]) continue;
                const uint8_t b = column[y];
                if (b == 0) continue;
                if (lowest == 255) lowest = y;
                if (isOpaque(b)) group[f] = 1;
                highest = y;
            }
            g_HeightMap[c] = uint16_t(((highest + 1) << 8) | lowest);
            group[base] = 0;  // the line through level 0 ends here
        }
        // The lines through column z = 16 leave the drawn area.
        if (work) std::memset(flags.data() + size_t(s % groups) * H, 0, size_t(H));
    }
    printProgress(10, 10);
}

// Culls one diagonal of columns (x0 - t, z0 - t), t < len, walking from its
// near end; a line of sight is (x - 3k, y - 2k, z - 3k).
static void cullDiagonal3(int x0, int z0, int len) {
    const int MZ = int(g_MapsizeZ), H = int(g_MapsizeY);
    uint8_t flags[3 * 128];
    std::memset(flags, 0, sizeof flags);
    int shift = 0;
    for (int t = 0; t < len; ++t) {
        const int c = (x0 - t) * MZ + (z0 - t);
        uint8_t* group = flags + (t % 3) * 128;
        const uint8_t* column = g_Terrain + size_t(c) * H;
        const int base = shift % H;
        int lowest = 255, highest = 0;
        int f = base;
        for (int y = 0; y < H; ++y, ++f) {
            if (f == H) f = 0;
            if (group[f]) continue;
            const uint8_t b = column[y];
            if (b == 0) continue;
            if (lowest == 255) lowest = y;
            if (isOpaque(b)) group[f] = 1;
            highest = y;
        }
        g_HeightMap[c] = uint16_t(((highest + 1) << 8) | lowest);
        // The lines through levels 0 and 1 end here.
        group[base] = 0;
        group[(shift + 1) % H] = 0;
        if (t % 3 == 2) shift += 2;
    }
}

void optimizeTerrain3() {
    printf("Optimizing terrain...\n");
    printProgress(0, 10);
    const int MX = int(g_MapsizeX), MZ = int(g_MapsizeZ), H = int(g_MapsizeY);
    const int total = MX + MZ - 34;
    const int maxLen = (MX < MZ ? MX : MZ) - 2 * kBorder;
    const bool work = maxLen > 0 && H > 0 && H <= 128;
    // Diagonals starting on the far z edge...
    for (int a = kBorder; a <= MX - kBorder - 1; ++a) {
        const int len = maxLen < a - 15 ? maxLen : a - 15;
        if (work) cullDiagonal3(a, MZ - kBorder - 1, len);
        printProgress(unsigned(a), unsigned(total));
    }
    // ...then those starting on the far x edge.
    for (int a = kBorder; a <= MZ - kBorder - 2; ++a) {
        const int len = maxLen < a - 15 ? maxLen : a - 15;
        if (work) cullDiagonal3(MX - kBorder - 1, a, len);
        printProgress(unsigned(MX - 17 + a), unsigned(total));
    }
    printProgress(10, 10);
}

void drawScene(int startX, int startY, int cropLeft, int cropTop, bool diskCache) {
    const int MX = int(g_MapsizeX), MZ = int(g_MapsizeZ), H = int(g_MapsizeY);
    const SceneTerrainView tv{H, MZ, (H + 1) / 2};
    // Picture position = column part + level part + these offsets.
    const int offX = diskCache ? -66 : startX - cropLeft - 64;
    const int offY = diskCache ? -30 : startY - cropTop - 30;

    float shades[128];
    const int levels = H < 128 ? H : 128;
    for (int y = 0; y < levels; ++y) shades[y] = heightShade(y);

    const bool lightAny = (g_Nightmode || g_Skylight) && g_Light != nullptr;
    if (MX <= 2 * kBorder) return;
    for (int x = kBorder; x <= MX - kBorder - 1; ++x) {
        printProgress(unsigned(x - kBorder), unsigned(MX));
        if (MZ <= 2 * kBorder) continue;
        for (int z = kBorder; z <= MZ - kBorder - 1; ++z) {
            const int c = x * MZ + z;
            if (g_BiomeMap != nullptr) tintColumn(c);
            const uint16_t range = g_HeightMap[c];
            const int bottom = range & 0xFF;
            int top = range >> 8;
            if (top > levels) top = levels;
            if (top <= bottom) continue;

            // With sky light alone the last row along each bottom edge of the
            // picture keeps its height shade.
            bool applyLight = lightAny;
            if (applyLight && !g_Nightmode &&
                ((z == MZ - kBorder - 1 && gAtBottomLeft) ||
                 (x == MX - kBorder - 1 && gAtBottomRight)))
                applyLight = false;

            const uint8_t* column = g_Terrain + size_t(c) * H;
            const int px = 2 * (MZ + x - z) + offX;
            const int pyBase = x + z + g_OffsetY * (H - 1) + offY;
            for (int y = bottom; y < top; ++y) {
                const uint8_t b = column[y];
                if (b == 0) continue;
                float shade = shades[y];
                if (g_BlendUnderground) shade -= 168;
                if (applyLight) {
                    int L = estimateLight(tv, x, z, y);
                    if (L < 0) L = 0;
                    if (g_Skylight)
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
                setPixel(unsigned(px), unsigned(pyBase - g_OffsetY * y), b, shade);
            }
        }
    }
}

void drawCaveOverlay(int startX, int startY, int cropLeft, int cropTop, bool diskCache) {
    const int MX = int(g_MapsizeX), MZ = int(g_MapsizeZ), H = int(g_MapsizeY);
    const int offX = diskCache ? -66 : startX - cropLeft - 64;
    const int offY = diskCache ? -32 : startY - cropTop - 32;
    const int levels = H < 64 ? H : 64;
    for (int x = kBorder; x < MX - kBorder; ++x) {
        printProgress(unsigned(x - kBorder), unsigned(MX));
        if (MZ <= 2 * kBorder) continue;
        for (int z = kBorder; z <= MZ - kBorder - 1; ++z) {
            const uint8_t* column = g_Terrain + size_t(x * MZ + z) * H;
            const int px = 2 * (MZ + x - z) + offX;
            const int qyBase = x + z + g_OffsetY * H + offY;
            for (int k = 0; k < levels; ++k) {
                const uint8_t b = column[k];
                if (b == 0) continue;
                const float a = float((k + 30) * 0.0048);
                blendPixel(unsigned(px), unsigned(qyBase - g_OffsetY * k), b, a);
            }
        }
    }
}
