/*
 * Fills the shared g_BiomeMap with one 16-bit value per terrain column. loadBiomeMap first calls
 * clearBiomeMap, then walks the regions between the area's corners, reads each cache file into one
 * reused byte buffer and passes it to copyRegionBiomes, which writes just the part inside the
 * area. The clearing has to come first: it sizes the buffer that the copy writes into, and a
 * skipped region leaves its zeros in place.
 */
#include "colors/biome_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/progress.h"
#include "colors/biome_state.h"
#include "world/area.h"

namespace {

constexpr int kBiomeSide = 512;  // biome cache: one value per column of a region
constexpr size_t kBiomeValues = size_t(kBiomeSide) * kBiomeSide;

}  // namespace

void clearBiomeMap(const TerrainShape& shape, uint16_t value) {
    const uint64_t needed = uint64_t(shape.mapsizeX) * shape.mapsizeZ;
    // A buffer that is large enough is kept, so entries past needed may hold values of an earlier,
    // larger shape. Growing discards the old contents, since the columns in use are rewritten
    // below.
    if (g_BiomeMapSize == 0 || g_BiomeMapSize < needed) {
        free(g_BiomeMap);
        g_BiomeMap = static_cast<uint16_t*>(malloc(size_t(std::max<uint64_t>(needed, 1)) * sizeof(uint16_t)));
        g_BiomeMapSize = needed;
    }
    if (value == 0 && needed > 0) memset(g_BiomeMap, 0, needed * sizeof(uint16_t));
    if (value != 0) std::fill(g_BiomeMap, g_BiomeMap + needed, value);
}

namespace {

// Copies the values of region (rx, rz) that lie inside the area, whose
// corner of lowest X and Z is world column (areaX0, areaZ0) and whose far
// edges are areaX1 and areaZ1 (exclusive), to its columns in shape.
void copyRegionBiomes(const TerrainShape& shape, const std::vector<unsigned char>& values, int64_t rx,
                      int64_t rz, int64_t areaX0, int64_t areaX1, int64_t areaZ0, int64_t areaZ1) {
    // Clips the region to the area; where they don't overlap, the start is not below the end and
    // the loops do nothing.
    const int64_t wx0 = std::max(areaX0, rx * kBiomeSide);
    const int64_t wx1 = std::min(areaX1, (rx + 1) * kBiomeSide);
    const int64_t wz0 = std::max(areaZ0, rz * kBiomeSide);
    const int64_t wz1 = std::min(areaZ1, (rz + 1) * kBiomeSide);
    for (int64_t wz = wz0; wz < wz1; ++wz) {
        const int64_t i = wz - rz * kBiomeSide;
        for (int64_t wx = wx0; wx < wx1; ++wx) {
            // Stays within 0 to 511 for negative regions too: column -1 in region -1 gives -1 +
            // 512 = 511.
            const int64_t j = wx - rx * kBiomeSide;
            const int64_t col = shape.column(wx - areaX0, wz - areaZ0);
            if (col < 0) continue;
            const unsigned char* v = &values[size_t(i * kBiomeSide + j) * 2];
            g_BiomeMap[col] = uint16_t((v[0] << 8) | v[1]);
        }
    }
}

}  // namespace

void loadBiomeMap(const char* dir, const TerrainShape& shape, const ChunkArea& area) {
    puts("Loading biome data...");
    clearBiomeMap(shape, 0);

    // The area in world block columns.
    const int64_t areaX0 = 16 * area.fromX, areaX1 = 16 * area.toX;
    const int64_t areaZ0 = 16 * area.fromZ, areaZ1 = 16 * area.toZ;
    const int64_t rx0 = regionOf(area.fromX), rx1 = regionOf(area.toX);
    const int64_t rz0 = regionOf(area.fromZ), rz1 = regionOf(area.toZ);
    const std::string base = dir == nullptr ? std::string() : std::string(dir);
    std::vector<unsigned char> values;
    // The 40 extra bytes cover the rest of the name: at most 33, with two 11-character numbers and
    // the terminator.
    std::vector<char> pathBuffer(base.size() + 40);
    char* path = pathBuffer.data();
    for (int64_t rx = rx0; rx <= rx1; ++rx) {
        printProgress(unsigned(32 * (rx - rx0)), unsigned(32 * (rx1 - rx0)));
        for (int64_t rz = rz0; rz <= rz1; ++rz) {
            snprintf(path, pathBuffer.size(), "%s/b.%d.%d.biome", base.c_str(), int(rx), int(rz));
            FILE* file = openRegularFile(path);
            if (file == nullptr) {
                printf("'%s' doesn't exist. Please update biome cache.\n", path);
                continue;
            }
            values.resize(kBiomeValues * 2);
            const size_t got = fread(values.data(), 2, kBiomeValues, file);
            fclose(file);
            // A short read leaves bytes of the previous region in values, so nothing of this
            // region is copied.
            if (got < kBiomeValues) {
                printf("'%s' seems to be truncated. Try rebuilding biome cache.\n", path);
                continue;
            }
            copyRegionBiomes(shape, values, rx, rz, areaX0, areaX1, areaZ0, areaZ1);
        }
    }
    printProgress(10, 10);
}
