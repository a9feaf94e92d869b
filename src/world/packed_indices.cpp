#include "world/packed_indices.h"

#include <algorithm>
#include <cstring>

// The translation of 4-bit indices shuffles bytes with SSSE3 on the x86
// processors that have it, chosen when first called; the build itself keeps
// to the baseline instruction set.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PACKED_INDICES_SSSE3
#include <tmmintrin.h>
#endif

namespace {

// Long i of a long array as the document stores it (big-endian).
inline uint64_t longAt(const uint8_t* longs, uint32_t i) {
    uint64_t v;
    memcpy(&v, longs + 8 * size_t(i), 8);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(v);
#else
    uint64_t r = 0;
    for (int k = 0; k < 8; ++k) r = r << 8 | reinterpret_cast<const uint8_t*>(&v)[k];
    return r;
#endif
}

// Bits is a constant in each instance, so the shifts and the count of
// indices per long are too (sections are unpacked by the thousand).
template <uint32_t Bits>
uint32_t aligned(const uint8_t* longs, uint32_t count, uint16_t* out) {
    constexpr uint32_t perLong = 64 / Bits;
    constexpr uint64_t mask = (uint64_t(1) << Bits) - 1;
    uint32_t largest = 0;
    uint32_t i = 0;
    for (uint32_t w = 0; i < count; ++w) {
        uint64_t v = longAt(longs, w);
        const uint32_t n = std::min(perLong, count - i);
        for (uint32_t k = 0; k < n; ++k, v >>= Bits) {
            const uint32_t index = uint32_t(v & mask);
            largest = std::max(largest, index);
            out[i++] = uint16_t(index);
        }
    }
    return largest;
}

// Index i of a stream of Bits-bit entries that run on across longs (words
// of them).
template <uint32_t Bits>
inline uint32_t spanningIndex(const uint8_t* longs, uint32_t i, uint32_t words) {
    constexpr uint64_t mask = (uint64_t(1) << Bits) - 1;
    const uint32_t bit = i * Bits, w = bit >> 6, shift = bit & 63;
    uint64_t v = longAt(longs, w) >> shift;
    if (shift + Bits > 64 && w + 1 < words) v |= longAt(longs, w + 1) << (64 - shift);
    return uint32_t(v & mask);
}

template <uint32_t Bits>
uint32_t spanning(const uint8_t* longs, uint32_t count, uint16_t* out) {
    const uint32_t words = spanningLongs(Bits, count);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = spanningIndex<Bits>(longs, i, words);
        largest = std::max(largest, index);
        out[i] = uint16_t(index);
    }
    return largest;
}

// The index translations: the same walks, each index looked up in a table
// whose entries are ORed together (no largest index to keep).
template <uint32_t Bits>
uint32_t translatedAligned(const uint8_t* longs, uint32_t count, const uint16_t* table, uint8_t* out) {
    constexpr uint32_t perLong = 64 / Bits;
    constexpr uint64_t mask = (uint64_t(1) << Bits) - 1;
    uint32_t met = 0;
    uint32_t i = 0, w = 0;
    for (; i + perLong <= count; ++w, i += perLong) {  // whole longs: the inner loop unrolls
        uint64_t v = longAt(longs, w);
        for (uint32_t k = 0; k < perLong; ++k, v >>= Bits) {
            const uint16_t e = table[v & mask];
            met |= e;
            out[i + k] = uint8_t(e);
        }
    }
    for (uint64_t v = i < count ? longAt(longs, w) : 0; i < count; ++i, v >>= Bits) {
        const uint16_t e = table[v & mask];
        met |= e;
        out[i] = uint8_t(e);
    }
    return met & 0xFF00;
}

// Four bits, the width of most sections, from index i (at the start of a
// long) on, one index at a time.
uint32_t translated4From(const uint8_t* longs, uint32_t i, uint32_t count, const uint16_t* table,
                         uint8_t* out) {
    uint32_t met = 0;
    for (uint64_t v = 0; i < count; ++i, v >>= 4) {
        if (i % 16 == 0) v = longAt(longs, i / 16);
        const uint16_t e = table[v & 15];
        met |= e;
        out[i] = uint8_t(e);
    }
    return met & 0xFF00;
}

// Four bits without vector shuffles: the indices are translated a byte (two
// of them) at a time, through a table of the 256 pairs made first.
uint32_t translated4Pairs(const uint8_t* longs, uint32_t count, const uint16_t* table, uint8_t* out) {
    uint32_t pairs[256];  // the two values in the low bytes, their flags above
    for (uint32_t b = 0; b < 256; ++b) {
        const uint16_t lo = table[b & 15], hi = table[b >> 4];
        pairs[b] = uint32_t(lo & 0xFF) | uint32_t(hi & 0xFF) << 8 | uint32_t((lo | hi) & 0xFF00) << 8;
    }
    uint32_t met = 0;
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8_t* bytes = longs + i / 2;  // big-endian: the last byte holds indices 0 and 1
        for (uint32_t j = 0; j < 8; ++j) {
            const uint32_t p = pairs[bytes[7 - j]];
            met |= p;
            out[i + 2 * j] = uint8_t(p);
            out[i + 2 * j + 1] = uint8_t(p >> 8);
        }
    }
    return (met >> 8 & 0xFF00) | translated4From(longs, i, count, table, out);
}

#if defined(PACKED_INDICES_SSSE3)
// Four bits, 32 indices (two longs, 16 bytes) at a time: the bytes of each
// long are put in little-endian order, where byte j holds index 2j in its
// low nibble and 2j + 1 in its high one; the nibbles, interleaved, pick the
// values and the flags of the indices from 16-byte tables of each.
__attribute__((target("ssse3"))) uint32_t translated4Shuffled(const uint8_t* longs, uint32_t count,
                                                              const uint16_t* table, uint8_t* out) {
    alignas(16) uint8_t values[16], flags[16];
    for (uint32_t k = 0; k < 16; ++k) {
        values[k] = uint8_t(table[k]);
        flags[k] = uint8_t(table[k] >> 8);
    }
    const __m128i valueTable = _mm_load_si128(reinterpret_cast<const __m128i*>(values));
    const __m128i flagTable = _mm_load_si128(reinterpret_cast<const __m128i*>(flags));
    const __m128i littleEndian = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m128i nibble = _mm_set1_epi8(15);
    __m128i met = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m128i bytes =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(longs + i / 2)), littleEndian);
        const __m128i lo = _mm_and_si128(bytes, nibble), hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
        const __m128i first = _mm_unpacklo_epi8(lo, hi), second = _mm_unpackhi_epi8(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(valueTable, first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_shuffle_epi8(valueTable, second));
        met = _mm_or_si128(
            met, _mm_or_si128(_mm_shuffle_epi8(flagTable, first), _mm_shuffle_epi8(flagTable, second)));
    }
    met = _mm_or_si128(met, _mm_srli_si128(met, 8));  // the flags of all 16 bytes, in the lowest
    met = _mm_or_si128(met, _mm_srli_si128(met, 4));
    met = _mm_or_si128(met, _mm_srli_si128(met, 2));
    met = _mm_or_si128(met, _mm_srli_si128(met, 1));
    return uint32_t(_mm_cvtsi128_si32(met) & 0xFF) << 8 | translated4From(longs, i, count, table, out);
}
#endif

template <>
uint32_t translatedAligned<4>(const uint8_t* longs, uint32_t count, const uint16_t* table, uint8_t* out) {
#if defined(PACKED_INDICES_SSSE3)
    static const bool shuffles = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    if (shuffles) return translated4Shuffled(longs, count, table, out);
#endif
    return translated4Pairs(longs, count, table, out);
}

template <uint32_t Bits>
uint32_t translatedSpanning(const uint8_t* longs, uint32_t count, const uint16_t* table, uint8_t* out) {
    if (64 % Bits == 0) return translatedAligned<Bits>(longs, count, table, out);  // the same packing
    const uint32_t words = spanningLongs(Bits, count);
    uint32_t met = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t e = table[spanningIndex<Bits>(longs, i, words)];
        met |= e;
        out[i] = uint8_t(e);
    }
    return met & 0xFF00;
}

using Unpack = uint32_t (*)(const uint8_t*, uint32_t, uint16_t*);
using Translate = uint32_t (*)(const uint8_t*, uint32_t, const uint16_t*, uint8_t*);

// The instances for bits 1 .. kMaxIndexBits, by bits - 1.
const Unpack kAligned[kMaxIndexBits] = {aligned<1>, aligned<2>,  aligned<3>,  aligned<4>,
                                        aligned<5>, aligned<6>,  aligned<7>,  aligned<8>,
                                        aligned<9>, aligned<10>, aligned<11>, aligned<12>};
const Unpack kSpanning[kMaxIndexBits] = {spanning<1>, spanning<2>,  spanning<3>,  spanning<4>,
                                         spanning<5>, spanning<6>,  spanning<7>,  spanning<8>,
                                         spanning<9>, spanning<10>, spanning<11>, spanning<12>};

const Translate kTranslateAligned[kMaxIndexBits] = {
    translatedAligned<1>, translatedAligned<2>,  translatedAligned<3>,  translatedAligned<4>,
    translatedAligned<5>, translatedAligned<6>,  translatedAligned<7>,  translatedAligned<8>,
    translatedAligned<9>, translatedAligned<10>, translatedAligned<11>, translatedAligned<12>};
const Translate kTranslateSpanning[kMaxIndexBits] = {
    translatedSpanning<1>, translatedSpanning<2>,  translatedSpanning<3>,  translatedSpanning<4>,
    translatedSpanning<5>, translatedSpanning<6>,  translatedSpanning<7>,  translatedSpanning<8>,
    translatedSpanning<9>, translatedSpanning<10>, translatedSpanning<11>, translatedSpanning<12>};

}  // namespace

uint32_t unpackAligned(const uint8_t* longs, uint32_t bits, uint32_t count, uint16_t* out) {
    return kAligned[bits - 1](longs, count, out);
}

uint32_t unpackSpanning(const uint8_t* longs, uint32_t bits, uint32_t count, uint16_t* out) {
    return kSpanning[bits - 1](longs, count, out);
}

uint32_t translateAligned(const uint8_t* longs, uint32_t bits, uint32_t count, const uint16_t* table,
                          uint8_t* out) {
    return kTranslateAligned[bits - 1](longs, count, table, out);
}

uint32_t translateSpanning(const uint8_t* longs, uint32_t bits, uint32_t count, const uint16_t* table,
                           uint8_t* out) {
    return kTranslateSpanning[bits - 1](longs, count, table, out);
}
