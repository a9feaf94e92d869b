#include "world/packed_indices.h"

#include <algorithm>
#include <cstring>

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

template <uint32_t Bits>
uint32_t spanning(const uint8_t* longs, uint32_t count, uint16_t* out) {
    constexpr uint64_t mask = (uint64_t(1) << Bits) - 1;
    const uint32_t words = spanningLongs(Bits, count);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bit = i * Bits, w = bit >> 6, shift = bit & 63;
        uint64_t v = longAt(longs, w) >> shift;
        if (shift + Bits > 64 && w + 1 < words) v |= longAt(longs, w + 1) << (64 - shift);
        const uint32_t index = uint32_t(v & mask);
        largest = std::max(largest, index);
        out[i] = uint16_t(index);
    }
    return largest;
}

using Unpack = uint32_t (*)(const uint8_t*, uint32_t, uint16_t*);

// The instances for bits 1 .. kMaxIndexBits, by bits - 1.
const Unpack kAligned[kMaxIndexBits] = {aligned<1>, aligned<2>,  aligned<3>,  aligned<4>,
                                        aligned<5>, aligned<6>,  aligned<7>,  aligned<8>,
                                        aligned<9>, aligned<10>, aligned<11>, aligned<12>};
const Unpack kSpanning[kMaxIndexBits] = {spanning<1>, spanning<2>,  spanning<3>,  spanning<4>,
                                         spanning<5>, spanning<6>,  spanning<7>,  spanning<8>,
                                         spanning<9>, spanning<10>, spanning<11>, spanning<12>};

}  // namespace

uint32_t unpackAligned(const uint8_t* longs, uint32_t bits, uint32_t count, uint16_t* out) {
    return kAligned[bits - 1](longs, count, out);
}

uint32_t unpackSpanning(const uint8_t* longs, uint32_t bits, uint32_t count, uint16_t* out) {
    return kSpanning[bits - 1](longs, count, out);
}
