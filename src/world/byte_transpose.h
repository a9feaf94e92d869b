// The transposition of a 16 x 16 block of bytes in SSE2 registers, which
// turns the rows of a chunk section's values at one z into its columns.
#ifndef VORLITH_WORLD_BYTE_TRANSPOSE_H
#define VORLITH_WORLD_BYTE_TRANSPOSE_H

#if defined(__SSE2__)
#include <emmintrin.h>

// Turns 16 rows of 16 values (rows[r] holds value c of row r in byte c)
// into the 16 columns (columns[c] holds value c of each row, row 0 first):
// four rounds of interleaving, of bytes, pairs, fours and eights.
inline void transpose(const __m128i rows[16], __m128i columns[16]) {
    __m128i b[16], c[16], e[16];
    for (int j = 0; j < 8; ++j) {  // b[h + j]: rows 2j and 2j + 1, of columns h .. h + 7
        b[j] = _mm_unpacklo_epi8(rows[2 * j], rows[2 * j + 1]);
        b[8 + j] = _mm_unpackhi_epi8(rows[2 * j], rows[2 * j + 1]);
    }
    for (int h = 0; h < 16; h += 8) {
        for (int m = 0; m < 4; ++m) {  // rows 4m .. 4m + 3, of columns h .. h + 3 and h + 4 .. h + 7
            c[h + 2 * m] = _mm_unpacklo_epi16(b[h + 2 * m], b[h + 2 * m + 1]);
            c[h + 2 * m + 1] = _mm_unpackhi_epi16(b[h + 2 * m], b[h + 2 * m + 1]);
        }
        for (int g = 0; g < 2; ++g) {  // rows 8g .. 8g + 7, of columns in pairs
            const int i = h + 4 * g;
            e[i] = _mm_unpacklo_epi32(c[i], c[i + 2]);
            e[i + 1] = _mm_unpackhi_epi32(c[i], c[i + 2]);
            e[i + 2] = _mm_unpacklo_epi32(c[i + 1], c[i + 3]);
            e[i + 3] = _mm_unpackhi_epi32(c[i + 1], c[i + 3]);
        }
        for (int q = 0; q < 4; ++q) {
            columns[h + 2 * q] = _mm_unpacklo_epi64(e[h + q], e[h + 4 + q]);
            columns[h + 2 * q + 1] = _mm_unpackhi_epi64(e[h + q], e[h + 4 + q]);
        }
    }
}
#endif

#endif
