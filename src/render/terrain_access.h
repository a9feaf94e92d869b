// How the render steps read the terrain buffers of a pass: the border every
// drawn column keeps from the buffers' edges, opacity by the colour table,
// the light nibbles and the top of a column.
#ifndef VORLITH_RENDER_TERRAIN_ACCESS_H
#define VORLITH_RENDER_TERRAIN_ACCESS_H

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colors/colors.h"

// Every drawn column lies at least this far inside the terrain buffers.
constexpr int kBorder = 16;

// Returns whether block id is drawn fully opaque (colour alpha 255).
inline bool isOpaque(uint8_t id) { return colors[id][PALPHA] == 255; }

// REQUIRES: lightCol points at a light column of at least y / 2 + 1 bytes.
// Returns the light nibble of level y (even levels in the low half).
inline int lightAt(const uint8_t* lightCol, int y) {
    const uint8_t v = lightCol[y >> 1];
    return (y & 1) ? (v >> 4) : (v & 0x0F);
}

// REQUIRES: column points at H levels of block ids.
// Returns one past the highest non-air level of the column (0 for an empty
// column).
inline int topOfColumn(const uint8_t* column, int H) {
    int end = H;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + end - 16));
        const unsigned blocks = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu;
        if (blocks != 0) return end - 16 + (31 - __builtin_clz(blocks)) + 1;
        end -= 16;
    }
#endif
    while (end >= 8) {
        uint64_t word;
        std::memcpy(&word, column + end - 8, 8);
        if (word != 0) break;
        end -= 8;
    }
    while (end > 0 && column[end - 1] == 0) --end;
    return end;
}

#endif
