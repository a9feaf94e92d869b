// The order in which the scene loop visits the map's columns, and how the
// canvas is cut into bands drawn side by side by the worker threads.
#ifndef VORLITH_RENDER_COLUMN_BANDS_H
#define VORLITH_RENDER_COLUMN_BANDS_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/progress.h"
#include "base/workers.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "output/canvas.h"
#include "output/sprites.h"
#include "render/terrain_access.h"
#include "world/terrain.h"

// Draws the map's columns in their order (x, then z, ascending), through
// drawColumn(x, z, px) with px the column's picture x. A column's sprites
// cover picture columns px .. px + 3 whatever its level, and px depends on
// x - z alone. Without noise (the run's amount noise, whose random numbers
// follow the drawing order)
// the canvas is cut into bands of columns drawn side by side: each worker
// draws, in the same order, just the map columns whose sprites reach its
// band, clipped to it, so every pixel sees the same sprites in the same
// order as when one thread draws everything. Biome tints recolour the
// colour table for every column before it is drawn, so each band is drawn
// with a copy of the table of its own.
//
// REQUIRES: the pass's buffers (of shape) and canvas set up;
// drawColumn(x, z, px) may be called from several threads at once when the
// bands are used.
// A template, so that the per-column call is inlined.
template <class DrawColumn>
void drawColumns(const TerrainShape& shape, int32_t noise, int offX, const DrawColumn& drawColumn) {
    const int MX = int(shape.mapsizeX), MZ = int(shape.mapsizeZ);
    if (MX <= 2 * kBorder) return;
    const int zLo = kBorder, zHi = MZ - kBorder - 1;
    const CanvasState canvas = canvasState();
    const int64_t width = canvas.localWidth;
    constexpr int64_t kMinBand = 64;
    const bool bands = noise == 0 && MZ > 2 * kBorder && workerCount() > 1 && width >= 2 * kMinBand;
    if (!bands) {
        for (int x = kBorder; x <= MX - kBorder - 1; ++x) {
            printProgress(unsigned(x - kBorder), unsigned(MX));
            for (int z = zLo; z <= zHi; ++z) drawColumn(x, z, 2 * (MZ + x - z) + offX);
        }
        return;
    }
    // Canvas x of a column = 2 * (x - z) + shift.
    const int64_t shift = int64_t(2) * MZ + offX + canvas.offsetX;
    const int64_t want = int64_t(workerCount()) * 4;
    const int64_t bandWidth = std::max(kMinBand, (width + want - 1) / want);
    const size_t count = size_t((width + bandWidth - 1) / bandWidth);
    const auto floorHalf = [](int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    printProgress(0, unsigned(MX));
    parallelForOrdered(
        count,
        [&](size_t i, unsigned) {
            const int64_t left = int64_t(i) * bandWidth;
            const int64_t right = std::min(width, left + bandWidth);
            // Sprites at canvas x from left - 3 to right - 1 reach the band.
            const int64_t dLo = -floorHalf(shift - (left - 3)), dHi = floorHalf(right - 1 - shift);
            uint8_t table[256][8];
            if (g_BiomeMap != nullptr) {
                memcpy(table, colors, sizeof table);
                setDrawingColors(table);
            }
            setDrawingBand(left, right);
            for (int x = kBorder; x <= MX - kBorder - 1; ++x) {
                const int64_t z0 = std::max<int64_t>(zLo, x - dHi), z1 = std::min<int64_t>(zHi, x - dLo);
                for (int64_t z = z0; z <= z1; ++z) drawColumn(x, int(z), 2 * (MZ + x - int(z)) + offX);
            }
            clearDrawingBand();
            setDrawingColors(nullptr);
        },
        [&](size_t i) {
            printProgress(unsigned(uint64_t(i + 1) * unsigned(MX - 2 * kBorder - 1) / count), unsigned(MX));
        });
}

#endif
