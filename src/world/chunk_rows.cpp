/*
 * Finds which rows of chunks in the terrain buffers are nearly full. tabledChunks gathers
 * positions from the region files' location tables alone; denseChunkRows takes such a list, shifts
 * each position to the area's low corner and tallies it under the row chunkRow gives.
 */
#include "world/chunk_rows.h"

#include <string>

#include "world/area.h"
#include "world/region_file.h"

int64_t chunkRow(const TerrainShape& shape, int64_t sx, int64_t sz) {
    // The middle block of the chunk: its place along the first axis tells
    // the row, whatever the orientation.
    const BufferPosition p =
        bufferPosition(shape.orientation, 16 * sx + 8, 16 * sz + 8, shape.mapsizeX, shape.mapsizeZ);
    // Tested before dividing, since -8 / 16 would truncate to row 0.
    return p.first >= 0 && p.first < int64_t(shape.mapsizeX) ? p.first / 16 : -1;
}

std::vector<bool> denseChunkRows(const TerrainShape& shape, const ChunkArea& area,
                                 const std::vector<ChunkPos>& present) {
    const uint32_t first = shape.mapsizeX / 16, second = shape.mapsizeZ / 16;
    std::vector<uint32_t> count(first, 0);
    for (const ChunkPos& c : present) {
        if (!area.contains(c.x, c.z)) continue;
        const int64_t row = chunkRow(shape, int64_t(c.x) - area.fromX, int64_t(c.z) - area.fromZ);
        if (row >= 0) ++count[size_t(row)];
    }
    std::vector<bool> dense(first);
    // Whole-number test, in 64 bits so the products cannot overflow: of 10 chunks, 8 fail (64 <
    // 70) and 9 pass (72).
    for (uint32_t r = 0; r < first; ++r) dense[r] = uint64_t(count[r]) * 8 >= uint64_t(second) * 7;
    return dense;
}

std::vector<ChunkPos> tabledChunks(const char* world, const ChunkArea& area, bool anvil) {
    std::vector<ChunkPos> out;
    LocationTable table;
    // Both loops start on a multiple of 32, so the divisions by 32 below are exact for negative
    // regions too.
    for (int64_t x = 32 * regionOf(area.fromX); x < area.toX; x += 32) {
        for (int64_t z = 32 * regionOf(area.fromZ); z < area.toZ; z += 32) {
            const std::string path = std::string(world) + "/region/r." + std::to_string(x / 32) + "." +
                                     std::to_string(z / 32) + (anvil ? ".mca" : ".mcr");
            if (readLocationTable(path.c_str(), table) != TableRead::kRead) continue;
            for (uint32_t i = 0; i < kRegionEntries; ++i) {
                // Entries run along x first: entry 33 lies one chunk further in both x and z.
                const ChunkPos p{int32_t(x + i % 32), int32_t(z + i / 32)};
                if (table.sector[i] != 0 && area.contains(p.x, p.z)) out.push_back(p);
            }
        }
    }
    return out;
}
