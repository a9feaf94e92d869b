// The palette indices of the block-state formats, packed into the longs of a
// long array (as the parsed document holds it: big-endian, where it lies),
// lowest bits first. Two packings: "aligned", floor(64 / bits) indices per
// long with the top bits unused (Minecraft 1.16 on), and "spanning", one
// continuous bit stream whose indices run over from one long into the next
// (1.13 to 1.15).
#ifndef VORLITH_WORLD_PACKED_INDICES_H
#define VORLITH_WORLD_PACKED_INDICES_H

#include <cstdint>

// The most bits an index may take: 4096 block states in a section.
constexpr uint32_t kMaxIndexBits = 12;

// Longs that count indices of bits each take in each packing.
// REQUIRES: 1 <= bits <= kMaxIndexBits.
inline uint32_t alignedLongs(uint32_t bits, uint32_t count) {
    const uint32_t perLong = 64 / bits;
    return (count + perLong - 1) / perLong;
}
inline uint32_t spanningLongs(uint32_t bits, uint32_t count) { return (count * bits + 63) / 64; }

// Unpacks count indices of bits each from longs into out.
// REQUIRES: 1 <= bits <= kMaxIndexBits; longs holds alignedLongs(bits,
// count) or spanningLongs(bits, count) longs.
// Returns the largest index.
uint32_t unpackAligned(const uint8_t* longs, uint32_t bits, uint32_t count, uint16_t* out);
uint32_t unpackSpanning(const uint8_t* longs, uint32_t bits, uint32_t count, uint16_t* out);

// Unpacks count indices as the two above do and writes, for each index i,
// the low byte of table[i] to out, in one pass.
// REQUIRES: as above; table holds 1 << bits entries.
// Returns the bitwise OR of the high bytes of the table entries met, where
// flags tell what was met.
uint32_t translateAligned(const uint8_t* longs, uint32_t bits, uint32_t count, const uint16_t* table,
                          uint8_t* out);
uint32_t translateSpanning(const uint8_t* longs, uint32_t bits, uint32_t count, const uint16_t* table,
                           uint8_t* out);

#endif
