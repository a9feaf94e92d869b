#include "world/terrain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/settings.h"
#include "base/workers.h"

uint8_t* g_Terrain = nullptr;
uint8_t* g_Light = nullptr;
uint32_t* g_HeightMap = nullptr;
uint64_t g_LightSize = 0;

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

// Whether the mode shades or carves with a light map: night, sky light,
// and the caves (torch light), alone or blended over the map.
bool needsLightMap() {
    return g_Settings.nightmode || g_Settings.underground || g_Settings.skylight ||
           g_Settings.blendUnderground;
}

// The byte the light map starts from in the current mode.
uint8_t initialLight() { return g_Settings.nightmode ? 0x11 : (g_Settings.underground ? 0x00 : 0xFF); }

// Light bytes of a column of levels levels, from the current lowest level.
uint64_t lightBytes(uint64_t levels) { return (levels + 1 + (g_Pass.minLevel % 2)) / 2; }

// Prints the sizes of the terrain and the light map.
void printSizes(uint64_t terrainSize) {
    printf("Terrain takes up %.2fMiB", double(terrainSize) / 1048576.0);
    if (g_Light != nullptr) printf(", lightmap %.2fMiB", double(g_LightSize) / 1048576.0);
    printf("\n");
}

}  // namespace

uint64_t calcTerrainSize(int chunksX, int chunksZ) {
    const uint64_t n = uint64_t(int64_t(chunksX) + 2) * uint64_t(int64_t(chunksZ) + 2);
    uint64_t size = n * 256 * g_Pass.levels;
    if (needsLightMap()) size += size / 2;
    if (g_Settings.useBiomes) size += 512 * n;
    return size + n * 256 * sizeof(*g_HeightMap);
}

void allocateTerrain() {
    releaseTerrain();

    const uint64_t columns = uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ;
    g_HeightMap = static_cast<uint32_t*>(zeroedBuffer(columns * sizeof(uint32_t)));

    g_Pass.storedLevels =
        g_Pass.format == WorldFormat::kAnvil ? std::min(g_Pass.levels, g_Pass.storedGuess) : g_Pass.levels;
    const uint64_t terrainSize = columns * g_Pass.storedLevels;
    g_Terrain = static_cast<uint8_t*>(zeroedBuffer(terrainSize));

    if (needsLightMap()) {
        g_LightSize = columns * lightBytes(g_Pass.storedLevels);
        g_Light = static_cast<uint8_t*>(zeroedBuffer(g_LightSize));
        if (initialLight() != 0) fillInParallel(g_Light, initialLight(), g_LightSize);
    } else {
        g_LightSize = 0;
    }
    printSizes(terrainSize);
}

void growTerrain(uint32_t levels) {
    const uint64_t columns = uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ;
    const uint64_t old = g_Pass.storedLevels;
    void* terrain = realloc(g_Terrain, size_t(columns * levels));
    if (terrain == nullptr) throw std::bad_alloc();
    g_Terrain = static_cast<uint8_t*>(terrain);
    // From the last column to the first, each column's new place lies at or
    // after its old one and after every earlier column's old place.
    for (uint64_t col = columns; col-- > 0;) {
        uint8_t* to = g_Terrain + col * levels;
        memmove(to, g_Terrain + col * old, size_t(old));
        memset(to + old, 0, size_t(levels - old));
    }
    if (g_Light != nullptr) {
        const uint64_t newBytes = lightBytes(levels);
        void* light = realloc(g_Light, size_t(columns * newBytes));
        if (light == nullptr) throw std::bad_alloc();
        g_Light = static_cast<uint8_t*>(light);
        // Columns lie (levels + 1) / 2 bytes apart; the allocation may hold a
        // byte more for an odd lowest level.
        const uint64_t oldStride = (old + 1) / 2, newStride = (uint64_t(levels) + 1) / 2;
        for (uint64_t col = columns; col-- > 0;) {
            uint8_t* to = g_Light + col * newStride;
            memmove(to, g_Light + col * oldStride, size_t(oldStride));
            memset(to + oldStride, initialLight(), size_t(newStride - oldStride));
        }
        g_LightSize = columns * newBytes;
    }
    g_Pass.storedLevels = levels;
    printSizes(columns * levels);
}

void clearLightmap() {
    if (g_Light != nullptr) memset(g_Light, 0, g_LightSize);
}

void releaseTerrain() {
    free(g_Terrain);
    free(g_Light);
    free(g_HeightMap);
    g_Terrain = nullptr;
    g_Light = nullptr;
    g_HeightMap = nullptr;
}
