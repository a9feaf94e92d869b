#include "render/culling.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/progress.h"
#include "base/workers.h"
#include "render/runs.h"
#include "render/terrain_access.h"
#include "world/terrain.h"

namespace {

// Opaque flag of every block id, for the culling loops.
void opaqueTable(uint8_t (&opaque)[256]) {
    for (int id = 0; id < 256; ++id) opaque[id] = isOpaque(uint8_t(id)) ? 1 : 0;
}

// Culls n consecutive levels, the first of them level y0, whose lines of
// sight have consecutive flags: a block on an open line (flag 0) is visible
// and widens lowest..highest, and an opaque one closes the line. Levels of
// one column lie on distinct lines, so the levels can be tested in any
// order; sixteen at a time where SSE2 is there, the visible ones (few: most
// lines through a column are closed already or pass through air) then one
// by one. With window set, the column has at least 16 levels and the flags
// may be read (never written) up to 15 bytes before and after the run, so
// the last levels of the run are tested in one 16-byte window too.
inline void cullRun(const uint8_t* column, uint8_t* flag, int n, int y0, bool window, const uint8_t* opaque,
                    int& lowest, int& highest) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Levels o .. o + 15 of the run, those outside mask left out.
    const auto block = [&](int o, unsigned mask) {
        const __m128i open =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flag + o)), zero);
        const __m128i air =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + o)), zero);
        unsigned m = unsigned(_mm_movemask_epi8(_mm_andnot_si128(air, open))) & mask;
        if (m == 0) return;
        if (lowest == int(kNothingVisible)) lowest = y0 + o + __builtin_ctz(m);
        highest = y0 + o + 31 - __builtin_clz(m);
        for (; m != 0; m &= m - 1) {
            const int k = o + __builtin_ctz(m);
            flag[k] = opaque[column[k]];
        }
    };
    for (; i + 16 <= n; i += 16) block(i, 0xFFFFu);
    if (window && i < n) {
        // The window ends where the run ends, or starts at level 0 of the
        // column when the run ends below level 16.
        const int o = std::max(n - 16, -y0);
        block(o, (0xFFFFu >> (16 - (n - o))) & (0xFFFFu << (i - o)));
        i = n;
    }
#else
    (void)window;
#endif
    for (; i < n; ++i) {
        if (flag[i]) continue;
        const uint8_t b = column[i];
        if (b == 0) continue;
        if (lowest == int(kNothingVisible)) lowest = y0 + i;
        flag[i] = opaque[b];
        highest = y0 + i;
    }
}

// Culls levels 0 to end - 1 of one column: level y lies on the line of sight
// with flag group[(base + y) % H], so the levels form two runs of
// consecutive flags. Levels from end up are air and change nothing. The
// flag groups have 16 readable bytes before and after them.
inline void cullColumn(const uint8_t* column, int end, uint8_t* group, int base, int H, const uint8_t* opaque,
                       int& lowest, int& highest) {
    const int first = end < H - base ? end : H - base;
    const bool window = H >= 16;
    cullRun(column, group + base, first, 0, window, opaque, lowest, highest);
    if (end > first) cullRun(column + first, group, end - first, first, window, opaque, lowest, highest);
}

// Culls one diagonal of columns (x0 - t, z0 - t), t < len, walking from its
// near end; a line of sight is (x - 3k, y - 2k, z - 3k). opaque: the
// opacity table of opaqueTable.
void cullDiagonal3(Terrain& terrain, int x0, int z0, int len, const uint8_t* opaque) {
    const int MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const uint8_t* const cells = terrain.cells;
    uint32_t* const heightMap = terrain.heightMap;
    // Three groups of flags, with 16 bytes to spare at both ends (cullColumn reads them).
    std::vector<uint8_t> storage(16 + 3 * size_t(H) + 16, 0);
    uint8_t* const flags = storage.data() + 16;
    int shift = 0;
    for (int t = 0; t < len; ++t) {
        const int c = (x0 - t) * MZ + (z0 - t);
        uint8_t* group = flags + (t % 3) * H;
        const uint8_t* column = cells + size_t(c) * H;
        const int base = shift % H;
        int lowest = int(kNothingVisible), highest = 0;
        cullColumn(column, topOfColumn(column, H), group, base, H, opaque, lowest, highest);
        heightMap[c] = packVisibleRange(uint32_t(highest + 1), uint32_t(lowest));
        // The lines through levels 0 and 1 end here.
        group[base] = 0;
        group[(shift + 1) % H] = 0;
        if (t % 3 == 2) shift += 2;
    }
}

}  // namespace

// Lines of sight run along the diagonals x - z = const, so each run of
// diagonals is culled on its own (with the same flags as one pass over the
// whole map would have), in the same row order, by any worker.
void optimizeTerrain2(Terrain& terrain) {
    printf("Optimizing terrain...\n");
    const int MX = int(terrain.mapsizeX), MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const uint8_t* const cells = terrain.cells;
    uint32_t* const heightMap = terrain.heightMap;
    const int rows = MX - kBorder;
    printProgress(0, unsigned(rows));
    if (MX > 2 * kBorder && MZ > 2 * kBorder && H > 0) {
        uint8_t opaque[256];
        opaqueTable(opaque);
        const int zLo = kBorder, zHi = MZ - kBorder - 1;
        // A few runs of diagonals per worker, so that the long diagonals in
        // the middle of the map do not leave the others waiting; one run on
        // one worker, which then walks the rows in one piece.
        const int workers = int(workerCount());
        const int dLo = kBorder - zHi, dHi = MX - kBorder - 1 - zLo;
        const int want = workers > 1 ? workers * 4 : 1;
        const Runs runs(dLo, dHi, std::max(16, (dHi - dLo + want) / want));
        parallelForOrdered(
            runs.count,
            [&](size_t i, unsigned) {
                const int d0 = runs.from(i), d1 = runs.to(i);
                // One group of H flags per diagonal, the open lines of sight
                // (x - t, y - t, z - t) through its columns.
                // (with 16 bytes to spare at both ends, which cullColumn reads)
                std::vector<uint8_t> flags(size_t(d1 - d0 + 1) * H + 32, 0);
                for (int x = MX - kBorder - 1; x >= kBorder; --x) {
                    const int base = (MX - kBorder - 1 - x) % H;
                    const int z0 = std::max(zLo, x - d1), z1 = std::min(zHi, x - d0);
                    for (int z = z0; z <= z1; ++z) {
                        const int c = x * MZ + z;
                        uint8_t* group = flags.data() + 16 + size_t(d1 - (x - z)) * H;
                        const uint8_t* column = cells + size_t(c) * H;
                        int lowest = int(kNothingVisible), highest = 0;
                        cullColumn(column, topOfColumn(column, H), group, base, H, opaque, lowest, highest);
                        heightMap[c] = packVisibleRange(uint32_t(highest + 1), uint32_t(lowest));
                        group[base] = 0;  // the line through level 0 ends here
                    }
                }
            },
            [&](size_t i) {
                printProgress(unsigned(uint64_t(i + 1) * unsigned(rows - kBorder - 1) / runs.count),
                              unsigned(rows));
            });
    } else {
        for (int s = 1; s < rows - kBorder; ++s) printProgress(unsigned(s), unsigned(rows));
    }
    printProgress(10, 10);
}

// Every diagonal is culled on its own, so the diagonals go to the workers.
void optimizeTerrain3(Terrain& terrain) {
    printf("Optimizing terrain...\n");
    printProgress(0, 10);
    const int MX = int(terrain.mapsizeX), MZ = int(terrain.mapsizeZ), H = int(terrain.storedLevels);
    const int total = MX + MZ - 34;
    const int maxLen = (MX < MZ ? MX : MZ) - 2 * kBorder;
    const bool work = maxLen > 0 && H > 0;
    // Diagonals starting on the far z edge (a = kBorder .. MX - kBorder - 1),
    // then those starting on the far x edge (a = kBorder .. MZ - kBorder - 2).
    const int alongZ = std::max(0, MX - 2 * kBorder);
    const int alongX = std::max(0, MZ - 2 * kBorder - 1);
    uint8_t opaque[256];
    opaqueTable(opaque);
    parallelForOrdered(
        size_t(alongZ + alongX),
        [&](size_t i, unsigned) {
            if (!work) return;
            const bool zEdge = int(i) < alongZ;
            const int a = kBorder + (zEdge ? int(i) : int(i) - alongZ);
            const int len = maxLen < a - 15 ? maxLen : a - 15;
            if (zEdge)
                cullDiagonal3(terrain, a, MZ - kBorder - 1, len, opaque);
            else
                cullDiagonal3(terrain, MX - kBorder - 1, a, len, opaque);
        },
        [&](size_t i) {
            if (int(i) < alongZ)
                printProgress(unsigned(kBorder + int(i)), unsigned(total));
            else
                printProgress(unsigned(MX - 17 + kBorder + int(i) - alongZ), unsigned(total));
        });
    printProgress(10, 10);
}
