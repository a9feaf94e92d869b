// One chunk as the terrain copy takes it, whatever its format: where it
// lies, and its 16 x 16 columns of block values, data values and light, each
// column's levels one after the other. Chunk files and McRegion chunks are
// stored this way and point into their document; the decoders of the
// formats stored in sections fill a buffer of their own in this form.
#ifndef VORLITH_WORLD_CHUNK_COLUMNS_H
#define VORLITH_WORLD_CHUNK_COLUMNS_H

#include <cstdint>

struct ChunkArrays {
    int32_t x = 0, z = 0;
    uint32_t levels = 128;  // levels of a column, from the dimension's lowest
    // levels * 256 values, index y + levels * lz + 16 * levels * lx: block
    // ids, rewritten by their data value, or, without data, terrain cell
    // values as they are drawn.
    const uint8_t* blocks = nullptr;
    const uint8_t* data = nullptr;        // 4-bit data values in the same order; null: none
    const uint8_t* blockLight = nullptr;  // 4-bit values in the same order; null unless night or sky light
    const uint8_t* skyLight = nullptr;    // null unless sky light shading
    const uint8_t* biomes = nullptr;      // 256 biome ids, index lz * 16 + lx; null: none
    // One past the highest level any column may hold a block at (levels
    // where the format stores every level; the top of the highest section
    // where it leaves out the sections of air).
    uint32_t top = 128;
};

#endif
