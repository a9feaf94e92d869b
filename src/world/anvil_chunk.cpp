#include "world/anvil_chunk.h"

#include <algorithm>
#include <cstring>

#include "colors/block_slots.h"
#include "world/byte_transpose.h"
#include "world/nbt.h"

// The cells of a column of mixed blocks are gathered with AVX2 on the x86
// processors that have it, chosen when first needed; the build itself keeps
// to the baseline instruction set.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ANVIL_CHUNK_AVX2
#include <immintrin.h>
#endif

namespace {

constexpr int kSectionBlocks = 4096;   // 16 x 16 x 16, index y * 256 + z * 16 + x
constexpr int kSectionNibbles = 2048;  // the same count of 4-bit values
constexpr int kSections = 16;

// A section's byte array: absent (null, fine when optional) or of the
// expected length; ok turns false for one of another type or length.
const uint8_t* sectionArray(const NbtTag& section, const char* name, int length, bool& ok) {
    const NbtTag* t = section.child(name);
    if (t == nullptr) return nullptr;
    if (t->type != kTagByteArray || t->length != length) {
        ok = false;
        return nullptr;
    }
    return t->data;
}

inline uint32_t nibble(const uint8_t* a, uint32_t i) { return (a[i >> 1] >> ((i & 1) * 4)) & 0x0F; }

// The arrays of one section.
struct Section {
    int y = 0;
    const uint8_t* blocks = nullptr;
    const uint8_t* add = nullptr;  // bits 8 .. 11 of the ids; null: none
    const uint8_t* data = nullptr;
    const uint8_t* blockLight = nullptr;
    const uint8_t* skyLight = nullptr;
};

// Reads the tags of one section entry; false when it is damaged.
bool readSection(const NbtTag& entry, const AnvilRequest& request, Section& s) {
    if (entry.type != kTagCompound) return false;
    const NbtTag* y = entry.child("Y");
    if (y == nullptr || y->type != kTagByte) return false;
    s.y = int8_t(y->data[0]);
    if (s.y < 0 || s.y >= kSections) return false;
    bool ok = true;
    s.blocks = sectionArray(entry, "Blocks", kSectionBlocks, ok);
    s.add = sectionArray(entry, "Add", kSectionNibbles, ok);
    s.data = sectionArray(entry, "Data", kSectionNibbles, ok);
    s.blockLight = sectionArray(entry, "BlockLight", kSectionNibbles, ok);
    s.skyLight = sectionArray(entry, "SkyLight", kSectionNibbles, ok);
    if (!ok || s.blocks == nullptr || s.data == nullptr) return false;
    if (request.blockLight && s.blockLight == nullptr) return false;
    return !(request.skyLight && s.skyLight == nullptr);
}

// Counts an unknown block of id at section-relative place i of section y.
void countUnknown(UnknownBlocks& u, uint32_t id, int sectionY, uint32_t i) {
    if (u.count++ == 0) {
        u.x = int32_t(i & 15);
        u.z = int32_t((i >> 4) & 15);
        u.y = int32_t(sectionY * 16 + int(i >> 8));
    }
    if (std::find(u.ids.begin(), u.ids.end(), uint16_t(id)) == u.ids.end()) u.ids.push_back(uint16_t(id));
}

// The cell entry of key (id << 4 | data), kept from the last look-up while
// the key stays the same (columns of one block are often next to each other).
struct CellCache {
    uint32_t key = 0xFFFFFFFFu;
    uint16_t cell = 0;
    uint16_t of(uint32_t k) {
        if (k != key) {
            key = k;
            cell = numericCell(k >> 4, k & 15);
        }
        return cell;
    }
};

// Writes the 16 levels of 4-bit values of a section into packed columns,
// two levels a byte, the lower level in the low half: column (x, z) at
// dst + (x * 16 + z) * stride.
void packNibbleColumns(const uint8_t* src, uint8_t* dst, uint32_t stride) {
#if defined(__SSE2__)
    // The rows of x of two z next to each other are 16 bytes at each y. Of
    // the rows of y and y + 1, halves[0][p] packs the nibbles of the even
    // x, halves[1][p] those of the odd x (p = y / 2, byte i: x = 2 * (i & 7) + odd,
    // z = z0 + i / 8). The 8 x 16 bytes of each are then turned into 16
    // columns of 8 bytes (three rounds of interleaving, out[k] holding the
    // columns 2k and 2k + 1).
    const __m128i low = _mm_set1_epi8(0x0F), high = _mm_set1_epi8(char(0xF0));
    for (uint32_t z0 = 0; z0 < 16; z0 += 2) {
        __m128i halves[2][8];  // [0]: even x, [1]: odd x
        for (uint32_t p = 0; p < 8; ++p) {
            const uint8_t* row = src + p * 256 + z0 * 8;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 128));
            halves[0][p] = _mm_or_si128(_mm_and_si128(a, low), _mm_slli_epi16(_mm_and_si128(b, low), 4));
            halves[1][p] = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(a, 4), low), _mm_and_si128(b, high));
        }
        for (uint32_t odd = 0; odd < 2; ++odd) {
            const __m128i* r = halves[odd];
            __m128i a[8], c[8], out[8];
            for (int j = 0; j < 4; ++j) {  // a[j], a[4 + j]: rows 2j, 2j + 1 of columns 0 .. 7, 8 .. 15
                a[j] = _mm_unpacklo_epi8(r[2 * j], r[2 * j + 1]);
                a[4 + j] = _mm_unpackhi_epi8(r[2 * j], r[2 * j + 1]);
            }
            for (int h = 0; h < 8; h += 4)
                for (int m = 0; m < 2; ++m) {  // rows 4m .. 4m + 3 of four columns each
                    c[h + 2 * m] = _mm_unpacklo_epi16(a[h + 2 * m], a[h + 2 * m + 1]);
                    c[h + 2 * m + 1] = _mm_unpackhi_epi16(a[h + 2 * m], a[h + 2 * m + 1]);
                }
            for (int h = 0; h < 8; h += 4)
                for (int q = 0; q < 2; ++q) {  // all 8 rows of two columns each
                    out[h + 2 * q] = _mm_unpacklo_epi32(c[h + q], c[h + 2 + q]);
                    out[h + 2 * q + 1] = _mm_unpackhi_epi32(c[h + q], c[h + 2 + q]);
                }
            for (uint32_t k = 0; k < 8; ++k)
                for (uint32_t half = 0; half < 2; ++half) {
                    const uint32_t i = 2 * k + half, x = 2 * (i & 7) + odd, z = z0 + i / 8;
                    const __m128i v = half == 0 ? out[k] : _mm_unpackhi_epi64(out[k], out[k]);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (x * 16 + z) * stride), v);
                }
        }
    }
#else
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t z = 0; z < 16; ++z) {
            uint8_t* col = dst + (x * 16 + z) * stride;
            for (uint32_t y = 0; y < 16; y += 2) {
                const uint32_t i = y * 256 + z * 16 + x;
                col[y / 2] = uint8_t(nibble(src, i) | nibble(src, i + 256) << 4);
            }
        }
#endif
}

// Writes the 16 levels of 4-bit values of a section into the packed
// columns of dst.
void copySectionNibbles(const uint8_t* src, int sectionY, uint8_t* dst) {
    packNibbleColumns(src, dst + uint32_t(sectionY) * 8, kAnvilLevels / 2);
}

// Turns the rows of x at one z of a section's bytes, from y = 0 up, into
// the columns of that z: columns[x][y].
void byteColumns(const uint8_t* src, uint32_t z, uint8_t (&columns)[16][16]) {
#if defined(__SSE2__)
    __m128i rows[16], cols[16];
    for (uint32_t y = 0; y < 16; ++y)
        rows[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + y * 256 + z * 16));
    transpose(rows, cols);
    for (uint32_t x = 0; x < 16; ++x) _mm_storeu_si128(reinterpret_cast<__m128i*>(columns[x]), cols[x]);
#else
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t y = 0; y < 16; ++y) columns[x][y] = src[y * 256 + z * 16 + x];
#endif
}

inline uint64_t word(const uint8_t* p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

// Whether the 16 bytes at p are all the same.
inline bool sameBytes(const uint8_t* p) {
    const uint64_t w = word(p);
    return w == word(p + 8) && w == p[0] * 0x0101010101010101ull;
}

// Whether the 16 nibbles of the packed column at p are all the same.
inline bool sameNibbles(const uint8_t* p) { return word(p) == (p[0] & 15) * 0x1111111111111111ull; }

// The 16 keys (id << 4 | data) of a column: its ids' low bytes, its packed
// data nibbles and the packed high bits of its ids (null: none).
void columnKeys(const uint8_t* id, const uint8_t* data, const uint8_t* add, uint16_t (&keys)[16]) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x0F), zero = _mm_setzero_si128();
    const auto spread = [&](const uint8_t* packed) {  // a byte a level
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed));
        return _mm_unpacklo_epi8(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi16(v, 4), low));
    };
    const __m128i ids = _mm_loadu_si128(reinterpret_cast<const __m128i*>(id)), d = spread(data);
    const __m128i high = add != nullptr ? spread(add) : zero;
    const __m128i lo =
        _mm_or_si128(_mm_slli_epi16(_mm_unpacklo_epi8(ids, high), 4), _mm_unpacklo_epi8(d, zero));
    const __m128i hi =
        _mm_or_si128(_mm_slli_epi16(_mm_unpackhi_epi8(ids, high), 4), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + 8), hi);
#else
    for (uint32_t y = 0; y < 16; ++y) {
        const uint32_t h = add != nullptr ? nibble(add, y) << 8 : 0;
        keys[y] = uint16_t((h | id[y]) << 4 | nibble(data, y));
    }
#endif
}

// Writes the cells of a column's 16 keys to column, or-ing their entries
// into seen.
void lookedUpColumn(const uint16_t* keys, uint8_t* column, uint16_t& seen) {
    for (uint32_t y = 0; y < 16; ++y) {
        const uint16_t v = numericCell(keys[y] >> 4, keys[y] & 15u);
        seen |= v;
        column[y] = uint8_t(v);
    }
}

// Writes the cells of a column of mixed blocks (its ids' low bytes, its
// packed data nibbles and the packed high bits of its ids, null: none) to
// column, or-ing their entries into seen.
void keyedColumn(const uint8_t* id, const uint8_t* data, const uint8_t* add, uint8_t* column,
                 uint16_t& seen) {
    uint16_t keys[16];
    columnKeys(id, data, add, keys);
    lookedUpColumn(keys, column, seen);
}

#if defined(ANVIL_CHUNK_AVX2)
static_assert(sizeof(std::atomic<uint16_t>) == sizeof(uint16_t) && sizeof(std::atomic<uint8_t>) == 1,
              "the entries and plain ids are read as plain values");

// Of 16 ids below 256, the mask of those g_PlainIds holds.
__attribute__((target("avx2"))) inline uint32_t plainMask(__m128i ids) {
    const __m128i at = _mm_and_si128(_mm_srli_epi16(ids, 3), _mm_set1_epi8(0x1F));  // byte of the id's bit
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_PlainIds));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_PlainIds + 16));
    const __m128i bytes = _mm_blendv_epi8(_mm_shuffle_epi8(second, at), _mm_shuffle_epi8(first, at),
                                          _mm_cmplt_epi8(at, _mm_set1_epi8(16)));
    const __m128i bitOf = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i bit = _mm_shuffle_epi8(bitOf, _mm_and_si128(ids, _mm_set1_epi8(7)));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, bit), bit)));
}

// The entries of eight keys, a 32-bit lane each.
__attribute__((target("avx2"))) inline __m256i gathered(const uint16_t* eight) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight));
    const __m256i v =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(g_NumericCells), _mm256_cvtepu16_epi32(k), 2);
    return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
}

// The same with AVX2. A column of plain ids (with data 0 and no high bits:
// ids whose entry is the id itself, such as stone, dirt and water) is its
// own cells. The others gather their 16 entries (four bytes at each entry,
// the entry in the low half), and those with data 0 add the plain ids
// among them to g_PlainIds. A column one of whose entries has not been
// looked up yet takes the way above, which looks it up.
__attribute__((target("avx2"))) void gatheredColumn(const uint8_t* id, const uint8_t* data,
                                                    const uint8_t* add, uint8_t* column, uint16_t& seen) {
    const __m128i ids = _mm_loadu_si128(reinterpret_cast<const __m128i*>(id));
    const bool dataZero = add == nullptr && word(data) == 0;
    const uint32_t plain = dataZero ? plainMask(ids) : 0;
    if (plain == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column), ids);
        return;
    }
    uint16_t keys[16];
    columnKeys(id, data, add, keys);
    const __m256i e = _mm256_permute4x64_epi64(_mm256_packus_epi32(gathered(keys), gathered(keys + 8)),
                                               _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i resolved = _mm256_set1_epi16(int16_t(kCellResolved));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(e, resolved), resolved)) != -1) {
        lookedUpColumn(keys, column, seen);
        return;
    }
    const __m128i lo = _mm256_castsi256_si128(e), hi = _mm256_extracti128_si256(e, 1);
    const __m128i byte = _mm_set1_epi16(0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column),
                     _mm_packus_epi16(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte)));
    __m128i flags = _mm_or_si128(lo, hi);
    flags = _mm_or_si128(flags, _mm_srli_si128(flags, 8));
    flags = _mm_or_si128(flags, _mm_srli_si128(flags, 4));
    flags = _mm_or_si128(flags, _mm_srli_si128(flags, 2));
    seen |= uint16_t(_mm_cvtsi128_si32(flags));
    if (!dataZero) return;
    const __m256i same = _mm256_cmpeq_epi16(e, _mm256_or_si256(_mm256_cvtepu8_epi16(ids), resolved));
    const __m128i sameBytes =
        _mm_packs_epi16(_mm256_castsi256_si128(same), _mm256_extracti128_si256(same, 1));
    for (uint32_t m = uint32_t(_mm_movemask_epi8(sameBytes)) & ~plain; m != 0; m &= m - 1) {
        const uint32_t plainId = id[__builtin_ctz(m)];
        g_PlainIds[plainId >> 3].fetch_or(uint8_t(1u << (plainId & 7)), std::memory_order_relaxed);
    }
}
#endif

using ColumnLookup = void (*)(const uint8_t* id, const uint8_t* data, const uint8_t* add, uint8_t* column,
                              uint16_t& seen);

// The column look-up of this processor.
ColumnLookup columnLookup() {
#if defined(ANVIL_CHUNK_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") != 0) return gatheredColumn;
#endif
    return keyedColumn;
}

// Counts the unknown blocks of a section (seldom: only sections that hold one).
void countSectionUnknown(const Section& s, UnknownBlocks& unknown) {
    for (uint32_t i = 0; i < uint32_t(kSectionBlocks); ++i) {
        uint32_t id = s.blocks[i];
        if (s.add != nullptr) id |= nibble(s.add, i) << 8;
        if ((numericCell(id, nibble(s.data, i)) & kCellUnknown) != 0) countUnknown(unknown, id, s.y, i);
    }
}

// Writes the cells of one section into the columns of scratch. The ids,
// data and add values are turned into columns first (the data and add
// nibbles into packed columns, two levels a byte). A column of one key
// takes one look-up, kept while the next columns have the same key; the
// other columns look up each of their keys, with no branch on whether it
// repeats (levels of different blocks mix too often for that to pay).
void copySectionCells(const Section& s, AnvilScratch& scratch, UnknownBlocks& unknown) {
    static const ColumnLookup lookup = columnLookup();
    uint8_t data[kSectionNibbles], add[kSectionNibbles], ids[16][16];
    packNibbleColumns(s.data, data, 8);
    if (s.add != nullptr) packNibbleColumns(s.add, add, 8);
    CellCache cache;
    uint16_t seen = 0;  // the flags of every cell met
    for (uint32_t z = 0; z < 16; ++z) {
        byteColumns(s.blocks, z, ids);
        for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t* id = ids[x];
            const uint8_t* d = data + (x * 16 + z) * 8;
            const uint8_t* a = s.add != nullptr ? add + (x * 16 + z) * 8 : nullptr;
            uint8_t* column = scratch.cells + (x * 16 + z) * kAnvilLevels + uint32_t(s.y) * 16;
            if (sameBytes(id) && sameNibbles(d) && (a == nullptr || sameNibbles(a))) {
                const uint32_t high = a != nullptr ? (a[0] & 15u) << 8 : 0;
                const uint16_t v = cache.of((high | id[0]) << 4 | (d[0] & 15u));
                seen |= v;
                memset(column, uint8_t(v), 16);
                continue;
            }
            lookup(id, d, a, column, seen);
        }
    }
    if ((seen & kCellUnknown) != 0) countSectionUnknown(s, unknown);
}

// Fills the levels of a section that is not there: air, no block light,
// full sky light.
void fillMissingSection(int sectionY, const AnvilRequest& request, AnvilScratch& scratch) {
    const uint32_t y0 = uint32_t(sectionY) * 16;
    for (uint32_t col = 0; col < 256; ++col) {
        memset(scratch.cells + col * kAnvilLevels + y0, 0, 16);
        if (request.blockLight) memset(scratch.blockLight + (col * kAnvilLevels + y0) / 2, 0x00, 8);
        if (request.skyLight) memset(scratch.skyLight + (col * kAnvilLevels + y0) / 2, 0xFF, 8);
    }
}

// Whether section y holds levels of the request.
bool requested(int y, const AnvilRequest& request) {
    const uint32_t lo = uint32_t(y) * 16;
    return lo + 16 > request.from && lo < request.from + request.count;
}

// Whether the levels of a missing section y are read: they lie below the
// top of the sections there are, or among the levels the terrain stores.
bool filled(int y, const AnvilRequest& request, uint32_t top) {
    return requested(y, request) && uint32_t(y) * 16 < std::max(top, request.from + request.stored);
}

}  // namespace

bool readAnvilSections(NbtTag& level, const AnvilRequest& request, AnvilScratch& scratch, ChunkArrays& c,
                       UnknownBlocks& unknown) {
    const NbtTag* list = level.child("Sections");
    if (list == nullptr || list->type != kTagList) return false;
    Section sections[kSections];
    bool present[kSections] = {};
    for (const NbtTag& entry : list->items()) {
        Section s;
        if (!readSection(entry, request, s) || present[s.y]) return false;
        present[s.y] = true;
        sections[s.y] = s;
    }
    const NbtTag* biomes = level.child("Biomes");
    if (biomes != nullptr && (biomes->type != kTagByteArray || biomes->length != 256)) return false;

    c.top = 0;
    for (int y = 0; y < kSections; ++y)
        if (present[y]) c.top = uint32_t(y + 1) * 16;
    for (int y = 0; y < kSections; ++y) {
        if (!present[y]) {
            if (filled(y, request, c.top)) fillMissingSection(y, request, scratch);
            continue;
        }
        if (!requested(y, request)) continue;
        const Section& s = sections[y];
        copySectionCells(s, scratch, unknown);
        if (request.blockLight) copySectionNibbles(s.blockLight, y, scratch.blockLight);
        if (request.skyLight) copySectionNibbles(s.skyLight, y, scratch.skyLight);
    }
    c.levels = kAnvilLevels;
    c.blocks = scratch.cells;
    c.data = nullptr;
    c.blockLight = request.blockLight ? scratch.blockLight : nullptr;
    c.skyLight = request.skyLight ? scratch.skyLight : nullptr;
    c.biomes = request.biomes && biomes != nullptr ? biomes->data : nullptr;
    return true;
}
