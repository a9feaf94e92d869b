#include "world/terrain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/workers.h"

namespace {

// Sets n bytes to value, in pieces spread over the workers (the first touch
// of freshly allocated memory is most of the cost of filling it).
void fillInParallel(void* buffer, uint8_t value, uint64_t n) {
    constexpr uint64_t kPiece = uint64_t(4) << 20;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    parallelFor(size_t((n + kPiece - 1) / kPiece), [&](size_t i) {
        const uint64_t start = uint64_t(i) * kPiece;
        memset(p + start, value, size_t(std::min(kPiece, n - start)));
    });
}

// n zeroed bytes, in large pages (the columns are read with long strides
// later). A large buffer is a fresh mapping from the system, zero already,
// so nothing is written here: its pages are first touched when the chunks
// are copied in, and those of missing chunks never.
void* zeroedBuffer(uint64_t n) {
    void* p = calloc(n > 0 ? size_t(n) : 1, 1);
    if (p == nullptr) throw std::bad_alloc();
    adviseLargePages(p, size_t(n));
    return p;
}

// Whether terrain.denseRows holds a flag for each row of chunks of its shape.
bool rowsKnown(const Terrain& terrain) { return terrain.denseRows.size() == terrain.mapsizeX / 16; }

// Calls f(from, to, dense) for each run of rows of chunks of the same kind,
// from and to in bytes of a buffer of n bytes holding columnBytes a column.
// REQUIRES: rowsKnown(terrain).
template <class F>
void forRowRuns(const Terrain& terrain, uint64_t n, uint64_t columnBytes, F f) {
    const uint64_t rowBytes = uint64_t(16) * terrain.mapsizeZ * columnBytes;
    const size_t rows = terrain.denseRows.size();
    for (size_t r = 0; r < rows;) {
        const bool dense = terrain.denseRows[r];
        const size_t start = r;
        while (r < rows && terrain.denseRows[r] == dense) ++r;
        const uint64_t from = std::min(n, start * rowBytes), to = r == rows ? n : std::min(n, r * rowBytes);
        f(from, to, dense);
    }
}

// n zeroed bytes of a buffer of a terrain that holds columnBytes bytes a
// column: in large pages over its dense rows of chunks, in small pages
// elsewhere (all in large pages when the rows are not known for its shape).
void* zeroedByRows(uint64_t n, const Terrain& terrain, uint64_t columnBytes) {
    if (!rowsKnown(terrain)) return zeroedBuffer(n);
    uint8_t* p = static_cast<uint8_t*>(calloc(n > 0 ? size_t(n) : 1, 1));
    if (p == nullptr) throw std::bad_alloc();
    forRowRuns(terrain, n, columnBytes, [&](uint64_t from, uint64_t to, bool dense) {
        if (dense)
            adviseLargePages(p + from, size_t(to - from));
        else
            adviseSmallPages(p + from, size_t(to - from));
    });
    return p;
}

// Sets the light of the terrain's dense rows of chunks to the mode's start,
// row runs side by side: their chunks are nearly all there, and the load
// sets the other rows chunk by chunk.
void fillDenseRows(Terrain& terrain) {
    forRowRuns(terrain, terrain.lightSize, (uint64_t(terrain.storedLevels) + 1) / 2,
               [&](uint64_t from, uint64_t to, bool dense) {
                   if (dense) fillInParallel(terrain.light + from, terrain.lightFill, to - from);
               });
}

// Whether the mode shades or carves with a light map: night, sky light,
// and the caves (torch light), alone or blended over the map.
bool needsLightMap(const LightOptions& light) {
    return light.nightmode || light.underground || light.skylight || light.blendUnderground;
}

// The byte the light map starts from in the mode.
uint8_t initialLight(const LightOptions& light) {
    return light.nightmode ? 0x11 : (light.underground ? 0x00 : 0xFF);
}

// Light bytes of a column of levels levels, from lowest level minLevel.
uint64_t lightBytes(uint64_t levels, uint32_t minLevel) { return (levels + 1 + (minLevel % 2)) / 2; }

// Prints the sizes of the terrain and the light map.
void printSizes(const Terrain& terrain, uint64_t terrainSize) {
    printf("Terrain takes up %.2fMiB", double(terrainSize) / 1048576.0);
    if (terrain.light != nullptr) printf(", lightmap %.2fMiB", double(terrain.lightSize) / 1048576.0);
    printf("\n");
}

}  // namespace

Terrain::~Terrain() { releaseTerrain(*this); }

uint64_t calcTerrainSize(int chunksX, int chunksZ, uint32_t levels, const LightOptions& light, bool biomes) {
    const uint64_t n = uint64_t(int64_t(chunksX) + 2) * uint64_t(int64_t(chunksZ) + 2);
    uint64_t size = n * 256 * levels;
    if (needsLightMap(light)) size += size / 2;
    if (biomes) size += 512 * n;
    return size + n * 256 * sizeof(uint32_t);
}

uint32_t firstStoredLevels(int64_t reach, int32_t worldLowest) {
    const int64_t levels = (reach + kLevelsAboveTop + 15) / 16 * 16 + (worldLowest < 0 ? 16 : 0);
    return uint32_t(std::max<int64_t>(128, levels));
}

void allocateTerrain(Terrain& terrain, const TerrainShape& shape, const LightOptions& light) {
    releaseTerrain(terrain);
    static_cast<TerrainShape&>(terrain) = shape;
    terrain.lightFill = initialLight(light);
    terrain.levelsWanted = 0;

    const uint64_t columns = uint64_t(terrain.mapsizeX) * terrain.mapsizeZ;
    terrain.heightMap = static_cast<uint32_t*>(zeroedBuffer(columns * sizeof(uint32_t)));

    const uint64_t terrainSize = columns * terrain.storedLevels;
    terrain.cells = static_cast<uint8_t*>(zeroedByRows(terrainSize, terrain, terrain.storedLevels));

    if (needsLightMap(light)) {
        terrain.lightSize = columns * lightBytes(terrain.storedLevels, terrain.minLevel);
        // Columns lie (levels + 1) / 2 bytes apart.
        terrain.light = static_cast<uint8_t*>(
            zeroedByRows(terrain.lightSize, terrain, (uint64_t(terrain.storedLevels) + 1) / 2));
        // Caves are lit from torches across columns the chunks do not
        // hold; the other modes read only columns of and beside chunks.
        terrain.lightByChunk = terrain.lightFill != 0 && (light.nightmode || light.skylight) &&
                               !light.underground && !light.blendUnderground && rowsKnown(terrain);
        if (terrain.lightFill != 0 && !terrain.lightByChunk)
            fillInParallel(terrain.light, terrain.lightFill, terrain.lightSize);
        if (terrain.lightByChunk) fillDenseRows(terrain);
    } else {
        terrain.lightSize = 0;
        terrain.lightByChunk = false;
    }
    printSizes(terrain, terrainSize);
}

void growTerrain(Terrain& terrain, uint32_t levels) {
    const uint64_t columns = uint64_t(terrain.mapsizeX) * terrain.mapsizeZ;
    const uint64_t old = terrain.storedLevels;
    // New buffers, fresh from the system: the workers copy the columns to
    // their new places in pieces, each piece giving its old pages back once
    // copied, so the two terrains together hold little more than the new
    // one. A column as the buffers start (all air, or the light they start
    // from), where no chunk was loaded, is not copied, so its new pages stay
    // untouched unless the light map starts from a value other than 0.
    uint8_t* cells = static_cast<uint8_t*>(zeroedByRows(columns * levels, terrain, levels));
    uint8_t* light = nullptr;
    // Columns lie (levels + 1) / 2 bytes apart; the allocation may hold a
    // byte more for an odd lowest level.
    const uint64_t oldStride = (old + 1) / 2, newStride = (uint64_t(levels) + 1) / 2;
    const uint64_t lightSize = terrain.light != nullptr ? columns * lightBytes(levels, terrain.minLevel) : 0;
    const uint8_t fill = terrain.lightFill;
    if (terrain.light != nullptr) light = static_cast<uint8_t*>(zeroedByRows(lightSize, terrain, newStride));
    // Small pieces: the pages of the pieces in hand are held twice.
    const uint64_t perPiece = std::max<uint64_t>(1, (uint64_t(512) << 10) / std::max<uint64_t>(old, 1));
    parallelFor(size_t((columns + perPiece - 1) / perPiece), [&](size_t piece) {
        const uint64_t from = uint64_t(piece) * perPiece, to = std::min(columns, from + perPiece);
        for (uint64_t col = from; col < to; ++col) {
            const uint8_t* was = terrain.cells + col * old;
            if (!std::all_of(was, was + old, [](uint8_t v) { return v == 0; }))
                memcpy(cells + col * levels, was, size_t(old));
            if (light == nullptr) continue;
            uint8_t* lit = light + col * newStride;
            const uint8_t* wasLit = terrain.light + col * oldStride;
            if (fill != 0) memset(lit, fill, size_t(newStride));
            if (!std::all_of(wasLit, wasLit + oldStride, [&](uint8_t v) { return v == fill; }))
                memcpy(lit, wasLit, size_t(oldStride));
        }
        releasePages(terrain.cells + from * old, size_t((to - from) * old));
        if (light != nullptr) releasePages(terrain.light + from * oldStride, size_t((to - from) * oldStride));
    });
    free(terrain.cells);
    terrain.cells = cells;
    if (light != nullptr) {
        // The byte past the last column's stride, where the allocation has one.
        if (fill != 0) memset(light + columns * newStride, fill, size_t(lightSize - columns * newStride));
        free(terrain.light);
        terrain.light = light;
        terrain.lightSize = lightSize;
    }
    terrain.storedLevels = levels;
    printSizes(terrain, columns * levels);
}

void clearLightmap(Terrain& terrain) {
    if (terrain.light != nullptr) memset(terrain.light, 0, terrain.lightSize);
}

void releaseTerrain(Terrain& terrain) {
    free(terrain.cells);
    free(terrain.light);
    free(terrain.heightMap);
    terrain.cells = nullptr;
    terrain.light = nullptr;
    terrain.heightMap = nullptr;
}
