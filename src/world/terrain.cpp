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

}  // namespace

uint64_t calcTerrainSize(int chunksX, int chunksZ) {
    const uint64_t n = uint64_t(int64_t(chunksX) + 2) * uint64_t(int64_t(chunksZ) + 2);
    uint64_t size = n * 256 * g_Pass.levels;
    if (needsLightMap()) size += size / 2;
    if (g_Settings.useBiomes) size += 512 * n;
    return size;
}

void allocateTerrain() {
    releaseTerrain();

    const uint64_t columns = uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ;
    g_HeightMap = static_cast<uint32_t*>(zeroedBuffer(columns * sizeof(uint32_t)));

    const uint64_t terrainSize = columns * g_Pass.levels;
    printf("Terrain takes up %.2fMiB", double(terrainSize) / 1048576.0);
    g_Terrain = static_cast<uint8_t*>(zeroedBuffer(terrainSize));

    if (needsLightMap()) {
        g_LightSize = columns * ((uint64_t(g_Pass.levels) + 1 + (g_Pass.minLevel % 2)) / 2);
        printf(", lightmap %.2fMiB", double(g_LightSize) / 1048576.0);
        g_Light = static_cast<uint8_t*>(zeroedBuffer(g_LightSize));
        const uint8_t initial = g_Settings.nightmode ? 0x11 : (g_Settings.underground ? 0x00 : 0xFF);
        if (initial != 0) fillInParallel(g_Light, initial, g_LightSize);
    } else {
        g_LightSize = 0;
    }
    printf("\n");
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
