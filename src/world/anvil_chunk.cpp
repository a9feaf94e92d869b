#include "world/anvil_chunk.h"

#include <algorithm>
#include <cstring>

#include "colors/block_slots.h"
#include "world/nbt.h"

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
// the key stays the same (runs of one block are most of a section).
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

// The 16 keys of the column (x, z) of a section; a data nibble's half is
// that of its x (the place y * 256 + z * 16 + x has x's parity).
// Returns whether they are all the same.
bool columnKeys(const Section& s, uint32_t x, uint32_t z, uint32_t (&keys)[16]) {
    const uint8_t* blocks = s.blocks + z * 16 + x;
    const uint8_t* data = s.data + z * 8 + x / 2;
    const unsigned shift = (x & 1) * 4;
    uint32_t differ = 0;
    for (uint32_t y = 0; y < 16; ++y) {
        uint32_t id = blocks[y * 256];
        if (s.add != nullptr) id |= ((s.add[y * 128 + z * 8 + x / 2] >> shift) & 15) << 8;
        keys[y] = id << 4 | ((data[y * 128] >> shift) & 15);
        differ |= keys[y] ^ keys[0];
    }
    return differ == 0;
}

// Counts the unknown blocks of a section (seldom: only sections that hold one).
void countSectionUnknown(const Section& s, UnknownBlocks& unknown) {
    for (uint32_t i = 0; i < uint32_t(kSectionBlocks); ++i) {
        uint32_t id = s.blocks[i];
        if (s.add != nullptr) id |= nibble(s.add, i) << 8;
        if ((numericCell(id, nibble(s.data, i)) & kCellUnknown) != 0) countUnknown(unknown, id, s.y, i);
    }
}

// Writes the cells of one section into the columns of scratch, column by
// column, so that the cells are written one after the other (the section
// is 4 KiB and stays in the cache while its places are read with strides).
void copySectionCells(const Section& s, AnvilScratch& scratch, UnknownBlocks& unknown) {
    CellCache cache;
    uint32_t keys[16];
    uint16_t seen = 0;  // the flags of every cell met
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t z = 0; z < 16; ++z) {
            uint8_t* column = scratch.cells + (x * 16 + z) * kAnvilLevels + uint32_t(s.y) * 16;
            if (columnKeys(s, x, z, keys)) {
                const uint16_t v = cache.of(keys[0]);
                seen |= v;
                memset(column, uint8_t(v), 16);
                continue;
            }
            for (uint32_t y = 0; y < 16; ++y) {
                const uint16_t v = cache.of(keys[y]);
                seen |= v;
                column[y] = uint8_t(v);
            }
        }
    if ((seen & kCellUnknown) != 0) countSectionUnknown(s, unknown);
}

// Writes the 16 levels of 4-bit values of a section into the packed
// columns of dst (two levels a byte, the lower level in the low half).
void copySectionNibbles(const uint8_t* src, int sectionY, uint8_t* dst) {
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t z = 0; z < 16; ++z) {
            uint8_t* col = dst + ((x * 16 + z) * kAnvilLevels + uint32_t(sectionY) * 16) / 2;
            for (uint32_t y = 0; y < 16; y += 2) {
                const uint32_t i = y * 256 + z * 16 + x;
                col[y / 2] = uint8_t(nibble(src, i) | nibble(src, i + 256) << 4);
            }
        }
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
