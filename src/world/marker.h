// A marker: one block column painted with a colour of the colour table.
#ifndef VORLITH_WORLD_MARKER_H
#define VORLITH_WORLD_MARKER_H

#include <cstdint>

// Marks one block column with a colour-table index.
struct Marker {
    int32_t chunkX;
    int32_t chunkZ;
    int32_t offsetX;  // block within the chunk, 0..15
    int32_t offsetZ;
    uint8_t color;                    // colour-table index drawn on the column
    const char* colorName = nullptr;  // the colour as given (points into argv)
};

#endif
