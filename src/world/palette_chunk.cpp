#include "world/palette_chunk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>

#include "colors/block_slots.h"
#include "world/byte_transpose.h"
#include "world/nbt.h"
#include "world/packed_indices.h"

namespace {

constexpr uint32_t kSectionBlocks = 4096;  // 16 x 16 x 16, index y * 256 + z * 16 + x
constexpr int kSectionNibbles = 2048;      // the same count of 4-bit values
constexpr uint32_t kMaxStates = 4096;      // block states in a palette: indices of 12 bits
constexpr uint32_t kSectionCells = 64;     // biome cells of 4 x 4 x 4, index y * 16 + z * 4 + x
constexpr int kSlots = 256;                // section Ys: a byte
constexpr int32_t kLevelLayoutLevels = 256;
constexpr int kFlatteningVersion = 1451;   // the first DataVersion of blocks by name (1.13)
constexpr int k3dBiomeVersion = 2203;      // the first of biome cells
constexpr int kRootVersion = 2844;         // the first without Level
constexpr uint16_t kPastPalette = 0x1000;  // a flag of the index table: no palette entry

// The characters of a string tag, where the document holds them.
std::string_view text(const NbtTag& s) {
    return {reinterpret_cast<const char*>(s.data) + 2, size_t(s.length)};
}

int intOr(const NbtTag& tag, const char* name, int otherwise) {
    const NbtTag* t = tag.child(name);
    return t != nullptr && t->type == kTagInt ? int32_t(intArrayElement(t->data, 0)) : otherwise;
}

bool isAirName(std::string_view name) {
    return name == "minecraft:air" || name == "minecraft:cave_air" || name == "minecraft:void_air";
}

// The fewest bits that hold the indices of n entries: ceil(log2 n).
uint32_t bitsFor(uint32_t n) {
    uint32_t bits = 0;
    while ((uint32_t(1) << bits) < n) ++bits;
    return bits;
}

// The tags of one section entry.
struct SectionTags {
    int y = 0;
    const NbtTag* palette = nullptr;  // the list of block states; null: light only
    const uint8_t* states = nullptr;  // packed indices; null with one state
    uint32_t bits = 0;
    bool spanning = false;                 // indices run over from one long into the next
    bool blocks = false;                   // the palette is other than one air entry
    const NbtTag* biomePalette = nullptr;  // the list of biome names; null: no biome cells
    const uint8_t* biomeData = nullptr;    // null with one biome
    uint32_t biomeBits = 0;
    const uint8_t* blockLight = nullptr;  // null: none stored
    const uint8_t* skyLight = nullptr;
};

// The Name and Properties tags of a palette entry (null when absent), in
// one walk over its few children.
void stateTags(const NbtTag& entry, const NbtTag*& name, const NbtTag*& props) {
    name = props = nullptr;
    for (const NbtTag& c : entry.children()) {
        if (c.name() == "Name")
            name = &c;
        else if (c.name() == "Properties")
            props = &c;
    }
}

// A palette entry: a Name string, and Properties, when there, a compound of strings.
bool validState(const NbtTag& entry) {
    const NbtTag *name, *props;
    stateTags(entry, name, props);
    if (name == nullptr || name->type != kTagString) return false;
    if (props == nullptr) return true;
    if (props->type != kTagCompound) return false;
    for (const NbtTag& p : props->children())
        if (p.type != kTagString) return false;
    return true;
}

// A list child of the given element type (an empty one of type End too);
// null when absent or of another type.
const NbtTag* listOf(const NbtTag& tag, const char* name, TagType elements) {
    const NbtTag* t = tag.child(name);
    if (t == nullptr || t->type != kTagList) return nullptr;
    return t->elementType == elements || t->elementType == kTagEnd ? t : nullptr;
}

// The packed indices of a palette of n entries at bits each, of the
// aligned packing or, with eitherPacking, the spanning one, which the
// length tells apart (where both take the same longs they are the same).
bool readIndices(const NbtTag* data, uint32_t n, uint32_t bits, uint32_t count, bool eitherPacking,
                 const uint8_t*& out, bool& spanning) {
    if (data != nullptr && data->type != kTagLongArray) return false;
    if (n == 1) return true;  // every index is 0: the array, if any, is not read
    if (data == nullptr) return false;
    out = data->data;
    spanning = false;
    if (uint32_t(data->length) == alignedLongs(bits, count)) return true;
    spanning = true;
    return eitherPacking && uint32_t(data->length) == spanningLongs(bits, count);
}

// The block states of a section: the palette and data of holder.
bool readStates(const NbtTag& holder, const char* paletteName, const char* dataName, bool eitherPacking,
                SectionTags& s) {
    const NbtTag* palette = listOf(holder, paletteName, kTagCompound);
    if (palette == nullptr || palette->count == 0 || palette->count > kMaxStates) return false;
    for (const NbtTag& entry : palette->items())
        if (!validState(entry)) return false;
    const uint32_t n = palette->count;
    s.palette = palette;
    const NbtTag *name, *props;
    stateTags(palette->items().front(), name, props);
    s.blocks = n > 1 || !isAirName(text(*name));
    s.bits = std::max(4u, bitsFor(n));
    return readIndices(holder.child(dataName), n, s.bits, kSectionBlocks, eitherPacking, s.states,
                       s.spanning);
}

// The biome cells of a section (1.18 on): a palette of names and their indices.
bool readBiomeCells(const NbtTag& biomes, SectionTags& s) {
    if (biomes.type != kTagCompound) return false;
    const NbtTag* palette = listOf(biomes, "palette", kTagString);
    if (palette == nullptr || palette->count == 0 || palette->count > kSectionCells) return false;
    const uint32_t n = palette->count;
    s.biomePalette = palette;
    s.biomeBits = bitsFor(n);
    bool spanning = false;
    return readIndices(biomes.child("data"), n, s.biomeBits, kSectionCells, false, s.biomeData, spanning);
}

// Unpacks the 4096 palette indices of a section with packed indices.
void unpackStates(const SectionTags& s, uint16_t* indices) {
    if (s.spanning)
        unpackSpanning(s.states, s.bits, kSectionBlocks, indices);
    else
        unpackAligned(s.states, s.bits, kSectionBlocks, indices);
}

// A section's light array: absent (null) or of 2048 bytes; ok turns false
// for one of another type or length.
const uint8_t* lightArray(const NbtTag* t, bool& ok) {
    if (t == nullptr) return nullptr;
    if (t->type != kTagByteArray || t->length != kSectionNibbles) ok = false;
    return ok ? t->data : nullptr;
}

// The tags of a section entry that tell what it holds (null when absent),
// in one walk over its children.
struct SectionChildren {
    const NbtTag *y = nullptr, *blockLight = nullptr, *skyLight = nullptr, *biomes = nullptr;
    const NbtTag *blockStates = nullptr, *palette = nullptr;
};

SectionChildren sectionChildren(const NbtTag& entry) {
    SectionChildren c;
    for (const NbtTag& child : entry.children()) {
        const std::string_view k = child.name();
        const NbtTag* t = &child;
        if (k == "Y")
            c.y = t;
        else if (k == "BlockLight")
            c.blockLight = t;
        else if (k == "SkyLight")
            c.skyLight = t;
        else if (k == "biomes")
            c.biomes = t;
        else if (k == "block_states")
            c.blockStates = t;
        else if (k == "Palette")
            c.palette = t;
    }
    return c;
}

// Reads the tags of one section entry; false when it is damaged. The block
// states are block_states {palette, data} where the section has them, else
// Palette and BlockStates; a section of neither holds light only.
bool readSection(const NbtTag& entry, SectionTags& s) {
    const SectionChildren c = sectionChildren(entry);
    if (c.y == nullptr || c.y->type != kTagByte) return false;
    s.y = int8_t(c.y->data[0]);
    bool ok = true;
    s.blockLight = lightArray(c.blockLight, ok);
    s.skyLight = lightArray(c.skyLight, ok);
    if (!ok) return false;
    if (c.biomes != nullptr && !readBiomeCells(*c.biomes, s)) return false;
    if (c.blockStates != nullptr)
        return c.blockStates->type == kTagCompound && readStates(*c.blockStates, "palette", "data", false, s);
    if (c.palette != nullptr) return readStates(entry, "Palette", "BlockStates", true, s);
    return true;
}

// A chunk's layout, the compound that holds its tags (Level or the root)
// and its section list (null when absent or not a list of compounds).
struct Body {
    ChunkLayout layout = ChunkLayout::kNone;
    const NbtTag* tags = nullptr;
    const NbtTag* sections = nullptr;  // the list
};

// Which of the Level layouts the sections are: numeric ids or palettes,
// by the first section with blocks, else by the DataVersion.
ChunkLayout levelLayout(const NbtTag* sections, int dataVersion) {
    if (sections != nullptr)
        for (const NbtTag& s : sections->items()) {
            if (s.child("Blocks") != nullptr) return ChunkLayout::kNumeric;
            if (s.child("Palette") != nullptr || s.child("block_states") != nullptr)
                return ChunkLayout::kLevelPalette;
        }
    return dataVersion >= kFlatteningVersion ? ChunkLayout::kLevelPalette : ChunkLayout::kNumeric;
}

Body chunkBody(const NbtTag& root) {
    Body b;
    const int dataVersion = intOr(root, "DataVersion", 0);
    const NbtTag* level = root.child("Level");
    if (level != nullptr && level->type == kTagCompound) {
        b.tags = level;
        b.sections =
            listOf(*level, level->child("Sections") != nullptr ? "Sections" : "sections", kTagCompound);
        b.layout = levelLayout(b.sections, dataVersion);
    } else if (root.child("sections") != nullptr || dataVersion >= kRootVersion) {
        b.tags = &root;
        b.sections = listOf(root, "sections", kTagCompound);
        b.layout = ChunkLayout::kRootPalette;
    }
    return b;
}

}  // namespace

ChunkLayout chunkLayout(const NbtTag& root) { return chunkBody(root).layout; }

bool finishedStatus(std::string_view s) {
    if (s.substr(0, 10) == "minecraft:") s.remove_prefix(10);
    return s == "full" || s == "postprocessed" || s == "fullchunk" || s == "mobs_spawned";
}

namespace {

// One past the highest level of a section (0..16) that holds a block other
// than air: of palette entries, or numeric ids (with the Add nibbles).
uint32_t paletteTop(const SectionTags& s) {
    if (!s.blocks) return 0;
    if (s.states == nullptr) return 16;  // one state for the whole section
    bool air[kMaxStates];
    uint32_t k = 0;
    for (const NbtTag& state : s.palette->items()) {
        const NbtTag* name = state.child("Name");
        air[k++] = isAirName(text(*name));
    }
    thread_local uint16_t indices[kSectionBlocks];
    unpackStates(s, indices);
    for (uint32_t i = kSectionBlocks; i-- > 0;)
        if (indices[i] >= k || !air[indices[i]]) return i / 256 + 1;
    return 0;
}

uint32_t numericTop(const NbtTag& section) {
    const NbtTag* blocks = section.child("Blocks");
    if (blocks == nullptr || blocks->type != kTagByteArray || blocks->length != int(kSectionBlocks)) return 0;
    const NbtTag* add = section.child("Add");
    const bool withAdd =
        add != nullptr && add->type == kTagByteArray && add->length == int(kSectionBlocks / 2);
    for (uint32_t i = kSectionBlocks; i-- > 0;)
        if (blocks->data[i] != 0 || (withAdd && (add->data[i / 2] >> (4 * (i & 1)) & 15) != 0))
            return i / 256 + 1;
    return 0;
}

}  // namespace

ChunkLevels chunkLevels(const NbtTag& root) {
    const Body b = chunkBody(root);
    ChunkLevels out;
    out.layout = b.layout;
    if (b.layout == ChunkLayout::kNone) return out;
    if (b.layout == ChunkLayout::kNumeric) {
        out.end = kLevelLayoutLevels;
        if (b.sections != nullptr)
            for (const NbtTag& entry : b.sections->items()) {
                const NbtTag* y = entry.child("Y");
                // A section outside 0..15 makes the chunk damaged: it says nothing.
                const int sy = y != nullptr && y->type == kTagByte ? int8_t(y->data[0]) : -1;
                const uint32_t top = sy >= 0 && sy < 16 ? numericTop(entry) : 0;
                if (top > 0) out.blocksEnd = std::max(out.blocksEnd, 16 * sy + int32_t(top));
            }
        return out;
    }
    int lo = INT_MAX, hi = INT_MIN, blocksEnd = INT_MIN;
    if (b.sections != nullptr)
        for (const NbtTag& entry : b.sections->items()) {
            SectionTags s;
            if (!readSection(entry, s) || s.palette == nullptr) continue;
            lo = std::min(lo, s.y);
            hi = std::max(hi, s.y);
            const uint32_t top = paletteTop(s);
            if (top > 0) blocksEnd = std::max(blocksEnd, 16 * s.y + int(top));
        }
    const bool any = hi >= lo;
    const bool level = b.layout == ChunkLayout::kLevelPalette;
    const NbtTag* yPos = b.tags->child("yPos");
    if (yPos != nullptr && yPos->type == kTagInt)  // kept to levels a range can hold
        out.lowest = 16 * std::max(-(1 << 20), std::min(1 << 20, int32_t(intArrayElement(yPos->data, 0))));
    else if (any)
        out.lowest = level ? std::min(0, 16 * lo) : 16 * lo;
    out.end = any ? 16 * (hi + 1) : out.lowest;
    if (level) out.end = std::max(out.end, kLevelLayoutLevels);
    out.end = std::max(out.end, out.lowest);
    out.blocksEnd = blocksEnd == INT_MIN ? out.lowest : std::clamp(blocksEnd, out.lowest, out.end);
    return out;
}

namespace {

// A chunk being decoded: its request, its sections by Y + 128, and where
// its column form goes.
struct Decode {
    Decode(const PaletteRequest& r, const BlockStateLookup& l, PaletteScratch& s, UnknownBlocks& u)
        : request(r), lookup(l), scratch(s), unknown(u) {
        lowSection = r.range.lowest / 16;
        sections = int(r.range.count / 16);
    }
    const PaletteRequest& request;
    const BlockStateLookup& lookup;
    PaletteScratch& scratch;
    UnknownBlocks& unknown;
    int lowSection;    // Y of the range's lowest section
    int sections;      // sections of the range
    uint32_t top = 0;  // one past the highest level of a section with blocks, from range.lowest
    SectionTags slots[kSlots];
    bool present[kSlots] = {};
    bool written[kSlots] = {};  // its levels are in the column form

    const SectionTags* at(int y) const {
        return y >= -128 && y < 128 && present[y + 128] ? &slots[y + 128] : nullptr;
    }
    uint32_t levels() const { return request.range.count; }
    // Where the 16 levels of section y start in the column (x * 16 + z).
    size_t place(uint32_t column, int y) const {
        return size_t(column) * levels() + uint32_t(y - lowSection) * 16;
    }
};

bool inRange(const Decode& d, int y) { return y >= d.lowSection && y < d.lowSection + d.sections; }

// Whether section y holds levels of the request.
bool requested(const Decode& d, int y) {
    const uint32_t lo = uint32_t(y - d.lowSection) * 16;
    return lo + 16 > d.request.from && lo < d.request.from + d.request.count;
}

// Whether the levels of a section without blocks are read: they lie below
// the top of the sections with blocks, or among the levels the terrain stores.
bool filled(const Decode& d, int y) {
    const uint32_t lo = uint32_t(y - d.lowSection) * 16;
    return requested(d, y) && lo < std::max(d.top, d.request.from + d.request.stored);
}

// Reads every section entry into its slot; false when one is damaged, given
// twice, or holds blocks outside the range.
bool collectSections(const NbtTag& list, Decode& d) {
    for (const NbtTag& entry : list.items()) {
        SectionTags s;
        if (!readSection(entry, s)) return false;
        if (d.present[s.y + 128] || (s.blocks && !inRange(d, s.y))) return false;
        d.present[s.y + 128] = true;
        d.slots[s.y + 128] = s;
        if (s.blocks && inRange(d, s.y)) d.top = std::max(d.top, uint32_t(s.y - d.lowSection + 1) * 16);
    }
    return true;
}

// The cell entry of a palette entry, through the lookup.
uint16_t stateEntry(const NbtTag& state, Decode& d) {
    std::vector<StateProperty>& props = d.scratch.properties;
    props.clear();
    const NbtTag *name, *p;
    stateTags(state, name, p);
    if (p != nullptr)
        for (const NbtTag& kv : p->children()) {
            // A property given twice counts with its later value.
            const StateProperty prop{kv.name(), text(kv)};
            auto same = std::find_if(props.begin(), props.end(),
                                     [&](const StateProperty& q) { return q.key == prop.key; });
            if (same != props.end())
                *same = prop;
            else
                props.push_back(prop);
        }
    return d.lookup.cell(text(*name), props.data(), props.size());
}

// The cell value an entry is drawn with: unknown blocks are air.
inline uint8_t cellValue(uint16_t entry) { return (entry & kCellUnknown) != 0 ? 0 : uint8_t(entry); }

// Counts the unknown blocks of a section, of palette entries (indices: null
// when every block is entry 0), in unknown.
void countUnknown(const SectionTags& s, const uint16_t* indices, Decode& d) {
    const uint16_t* entries = d.scratch.entries;
    uint16_t hits[kMaxStates];
    const uint32_t n = s.palette->count;
    std::fill(hits, hits + n, 0);
    UnknownBlocks& u = d.unknown;
    for (uint32_t i = 0; i < kSectionBlocks; ++i) {
        const uint32_t k = indices != nullptr ? indices[i] : 0;
        if ((entries[k] & kCellUnknown) == 0) continue;
        if (u.count == 0) {
            u.x = int32_t(i & 15);
            u.z = int32_t((i >> 4) & 15);
            u.y = int32_t(s.y * 16 + int(i >> 8));
        }
        ++hits[k];
        ++u.count;
    }
    uint32_t k = 0;
    for (const NbtTag& state : s.palette->items()) {
        if (hits[k++] == 0) continue;
        const std::string_view name = text(*state.child("Name"));
        if (std::find(u.names.begin(), u.names.end(), name) == u.names.end()) u.names.emplace_back(name);
    }
}

// Writes the cell values of section y, in section order, into the 16
// levels of each of its columns.
void storeSectionCells(const uint8_t* values, int y, const Decode& d) {
    uint8_t* cells = d.scratch.cells.data();
#if defined(__SSE2__)
    for (uint32_t z = 0; z < 16; ++z) {  // the rows of x at one z, from y = 0 up, become columns
        __m128i rows[16], columns[16];
        for (uint32_t ly = 0; ly < 16; ++ly)
            rows[ly] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + ly * 256 + z * 16));
        transpose(rows, columns);
        for (uint32_t x = 0; x < 16; ++x)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + d.place(x * 16 + z, y)), columns[x]);
    }
#else
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t z = 0; z < 16; ++z) {
            uint8_t* column = cells + d.place(x * 16 + z, y);
            for (uint32_t ly = 0; ly < 16; ++ly) column[ly] = values[ly * 256 + z * 16 + x];
        }
#endif
}

// Fills the 16 levels of each column of section y with one cell value.
void fillSectionCells(uint8_t value, int y, const Decode& d) {
    uint8_t* cells = d.scratch.cells.data();
    for (uint32_t col = 0; col < 256; ++col) memset(cells + d.place(col, y), value, 16);
}

// Writes the cells of a section into the columns of scratch. The packed
// indices become cell values in one pass through a table of the section's
// index width (where the indices past the palette are flagged), and 16
// levels of 16 columns at a time are then turned into columns.
// Returns false when an index lies past the palette.
bool copySectionCells(const SectionTags& s, Decode& d) {
    const uint32_t n = s.palette->count;
    uint16_t* entries = d.scratch.entries;
    uint16_t seen = 0;  // the flags of every entry
    uint32_t k = 0;
    for (const NbtTag& state : s.palette->items()) {
        entries[k] = stateEntry(state, d);
        seen |= entries[k++];
    }
    if (n == 1) {
        fillSectionCells(cellValue(entries[0]), s.y, d);
        if ((seen & kCellUnknown) != 0) countUnknown(s, nullptr, d);
        return true;
    }
    uint16_t* table = d.scratch.table;
    for (uint32_t k = 0; k < n; ++k) table[k] = uint16_t(cellValue(entries[k]) | (entries[k] & kCellUnknown));
    std::fill(table + n, table + (uint32_t(1) << s.bits), kPastPalette);
    uint8_t* values = d.scratch.sectionCells;
    const uint32_t met = s.spanning ? translateSpanning(s.states, s.bits, kSectionBlocks, table, values)
                                    : translateAligned(s.states, s.bits, kSectionBlocks, table, values);
    if ((met & kPastPalette) != 0) return false;
    storeSectionCells(values, s.y, d);
    if ((met & kCellUnknown) != 0) {
        uint16_t* indices = d.scratch.indices;
        unpackStates(s, indices);
        countUnknown(s, indices, d);
    }
    return true;
}

// Writes the cells of every section of the range the request reads: those
// with blocks, and air where a section without blocks is filled in.
bool copyCells(Decode& d) {
    for (int y = d.lowSection; y < d.lowSection + d.sections; ++y) {
        const SectionTags* s = d.at(y);
        if (s != nullptr && s->blocks) {
            if (!requested(d, y)) continue;
            if (!copySectionCells(*s, d)) return false;
        } else if (filled(d, y)) {
            fillSectionCells(0, y, d);
        } else {
            continue;
        }
        d.written[y + 128] = true;
    }
    return true;
}

inline uint32_t nibble(const uint8_t* a, uint32_t i) { return (a[i >> 1] >> ((i & 1) * 4)) & 0x0F; }

// Writes the 16 levels of 4-bit values of section y into the packed
// columns of dst (two levels a byte, the lower level in the low half).
void copySectionNibbles(const uint8_t* src, int y, const Decode& d, uint8_t* dst) {
#if defined(__SSE2__)
    // Each row of x at one z, 8 bytes, is spread to a value a byte; the
    // rows from y = 0 up turn into columns, whose pairs of levels are
    // packed into bytes again.
    const __m128i nibble = _mm_set1_epi8(0x0F), lowByte = _mm_set1_epi16(0x00FF);
    for (uint32_t z = 0; z < 16; ++z) {
        __m128i rows[16], columns[16];
        for (uint32_t ly = 0; ly < 16; ++ly) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + ly * 128 + z * 8));
            rows[ly] =
                _mm_unpacklo_epi8(_mm_and_si128(v, nibble), _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
        }
        transpose(rows, columns);
        for (uint32_t x = 0; x < 16; ++x) {
            const __m128i w = columns[x];
            const __m128i pairs =
                _mm_or_si128(_mm_and_si128(w, lowByte), _mm_slli_epi16(_mm_srli_epi16(w, 8), 4));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + d.place(x * 16 + z, y) / 2),
                             _mm_packus_epi16(pairs, pairs));
        }
    }
#else
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t z = 0; z < 16; ++z) {
            uint8_t* col = dst + d.place(x * 16 + z, y) / 2;
            for (uint32_t ly = 0; ly < 16; ly += 2) {
                const uint32_t i = ly * 256 + z * 16 + x;
                col[ly / 2] = uint8_t(nibble(src, i) | nibble(src, i + 256) << 4);
            }
        }
#endif
}

// Fills section y's 16 levels of each column of dst with one value: that
// of the column in the bottom layer of layer (null: value).
void fillSectionNibbles(const uint8_t* layer, uint8_t value, int y, const Decode& d, uint8_t* dst) {
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t z = 0; z < 16; ++z) {
            const uint32_t v = layer != nullptr ? nibble(layer, z * 16 + x) : value;
            memset(dst + d.place(x * 16 + z, y) / 2, int(v | v << 4), 8);
        }
}

// Writes the light of the sections whose cells are written, from the top
// down, each section without sky light taking that of the nearest one above
// that has it.
void copyLight(Decode& d) {
    const uint8_t* above = nullptr;  // the sky light of the nearest section above that has it
    for (int y = 127; y >= d.lowSection; --y) {
        const SectionTags* s = d.at(y);
        if (inRange(d, y) && d.written[y + 128]) {
            const uint8_t* block = s != nullptr ? s->blockLight : nullptr;
            const uint8_t* sky = s != nullptr ? s->skyLight : nullptr;
            if (d.request.blockLight) {
                if (block != nullptr)
                    copySectionNibbles(block, y, d, d.scratch.blockLight.data());
                else
                    fillSectionNibbles(nullptr, 0, y, d, d.scratch.blockLight.data());
            }
            if (d.request.skyLight) {
                if (sky != nullptr)
                    copySectionNibbles(sky, y, d, d.scratch.skyLight.data());
                else
                    fillSectionNibbles(above, 15, y, d, d.scratch.skyLight.data());
            }
        }
        if (s != nullptr && s->skyLight != nullptr) above = s->skyLight;
    }
}

uint8_t biomeId(int id) { return id < 0 || id > 254 ? 255 : uint8_t(id); }

// The highest level of a column with a block among those the request
// reads, from range.lowest; -1 for none.
int surfaceOf(const Decode& d, uint32_t column) {
    const uint8_t* cells = d.scratch.cells.data() + size_t(column) * d.levels();
    const uint32_t lo = d.request.from;
    for (uint32_t y = std::min(d.top, d.request.from + d.request.count); y > lo; --y)
        if (cells[y - 1] != 0) return int(y - 1);
    return -1;
}

// The cell of a column (lx, lz) in a layer of 4 levels of cells.
inline uint32_t cellOf(uint32_t layer, uint32_t lx, uint32_t lz) {
    return layer * 16 + (lz / 4) * 4 + lx / 4;
}

// The biomes of a Biomes int array: 256 columns (before 3-D biomes), else
// cells of 4 x 4 x 4 from range.lowest up, each column taking the cell of
// its surface.
void columnBiomesOfArray(const NbtTag& biomes, bool flat, Decode& d) {
    const uint32_t layers = uint32_t(biomes.length) / 16;
    for (uint32_t lx = 0; lx < 16; ++lx)
        for (uint32_t lz = 0; lz < 16; ++lz) {
            uint32_t i = lz * 16 + lx;
            if (!flat) {
                const int surface = surfaceOf(d, lx * 16 + lz);
                const uint32_t layer = surface < 0 ? layers - 1 : std::min(layers - 1, uint32_t(surface) / 4);
                i = cellOf(layer, lx, lz);
            }
            d.scratch.biomes[lz * 16 + lx] = biomeId(intArrayElement(biomes.data, int(i)));
        }
}

// The biome ids of the cells of every section of the range (64 a section
// in scratch.cellBiomes); looked up only when the request wants them.
// Returns false when an index lies past its palette; sets topSection to the
// highest section with cells (INT_MIN: none).
bool readCellBiomes(Decode& d, int& topSection) {
    topSection = INT_MIN;
    d.scratch.cellBiomes.resize(size_t(d.sections) * kSectionCells);
    for (int y = d.lowSection; y < d.lowSection + d.sections; ++y) {
        const SectionTags* s = d.at(y);
        if (s == nullptr || s->biomePalette == nullptr) continue;
        uint16_t indices[kSectionCells] = {};
        const uint32_t n = s->biomePalette->count;
        if (n > 1 && unpackAligned(s->biomeData, s->biomeBits, kSectionCells, indices) >= n) return false;
        topSection = y;
        if (!d.request.biomes) continue;
        uint8_t ids[kSectionCells];
        uint32_t k = 0;
        for (const NbtTag& name : s->biomePalette->items()) ids[k++] = biomeId(d.lookup.biome(text(name)));
        uint8_t* out = d.scratch.cellBiomes.data() + size_t(y - d.lowSection) * kSectionCells;
        for (uint32_t i = 0; i < kSectionCells; ++i) out[i] = ids[indices[i]];
    }
    return true;
}

// The biome of each column from the cells of the sections: that of the
// cell of its surface, or the top cell of the highest section with cells.
void columnBiomesOfCells(Decode& d, int topSection) {
    for (uint32_t lx = 0; lx < 16; ++lx)
        for (uint32_t lz = 0; lz < 16; ++lz) {
            const int surface = surfaceOf(d, lx * 16 + lz);
            int y = topSection;
            uint32_t layer = 3;
            if (surface >= 0) {
                const int sy = d.lowSection + surface / 16;
                const SectionTags* s = d.at(sy);
                if (s != nullptr && s->biomePalette != nullptr) {
                    y = sy;
                    layer = uint32_t(surface % 16) / 4;
                }
            }
            uint8_t& out = d.scratch.biomes[lz * 16 + lx];
            out =
                y == INT_MIN
                    ? 255
                    : d.scratch.cellBiomes[size_t(y - d.lowSection) * kSectionCells + cellOf(layer, lx, lz)];
        }
}

// What a chunk's Status says.
enum class Finish { kFinished, kUnfinished, kDamaged };

// A chunk without Status is unfinished, as the game reads it (it
// generates such a chunk again); finishedStatus tells the others.
Finish finishOf(const NbtTag& tags) {
    const NbtTag* status = tags.child("Status");
    if (status == nullptr) return Finish::kUnfinished;
    if (status->type != kTagString) return Finish::kDamaged;
    return finishedStatus(text(*status)) ? Finish::kFinished : Finish::kUnfinished;
}

// The Level layouts' Biomes int array, checked: 256 columns before 3-D
// biomes, else whole sections of cells (64 each). flat tells which.
bool readBiomeArray(const NbtTag& tags, int dataVersion, const NbtTag*& biomes, bool& flat) {
    biomes = tags.child("Biomes");
    if (biomes == nullptr) return true;
    if (biomes->type != kTagIntArray) return false;
    const uint32_t n = uint32_t(biomes->length);
    flat = n == 256 && dataVersion < k3dBiomeVersion;
    return flat || (n > 0 && n % kSectionCells == 0 && n <= kMaxLevels / 4 * 16);
}

// Adds the unknown blocks of a chunk to those counted before.
void addUnknown(const UnknownBlocks& found, UnknownBlocks& unknown) {
    if (found.count == 0) return;
    if (unknown.count == 0) {
        unknown.x = found.x;
        unknown.y = found.y;
        unknown.z = found.z;
    }
    unknown.count += found.count;
    for (const std::string& name : found.names)
        if (std::find(unknown.names.begin(), unknown.names.end(), name) == unknown.names.end())
            unknown.names.push_back(name);
}

// Sizes the column form of scratch for the range.
void sizeScratch(const PaletteRequest& request, PaletteScratch& scratch) {
    const size_t levels = request.range.count;
    scratch.cells.resize(levels * 256);
    if (request.blockLight) scratch.blockLight.resize(levels * 128);
    if (request.skyLight) scratch.skyLight.resize(levels * 128);
}

}  // namespace

PaletteResult readPaletteChunk(const NbtTag& root, const PaletteRequest& request,
                               const BlockStateLookup& lookup, PaletteScratch& scratch, ChunkArrays& c,
                               UnknownBlocks& unknown) {
    PaletteResult result;
    const Body b = chunkBody(root);
    if (b.layout != ChunkLayout::kLevelPalette && b.layout != ChunkLayout::kRootPalette) return result;
    const LevelRange& range = request.range;
    if (range.lowest % 16 != 0 || range.count % 16 != 0 || range.count == 0 || range.count > kMaxLevels)
        return result;
    const NbtTag& tags = *b.tags;
    const Finish finish = finishOf(tags);
    if (finish != Finish::kFinished) {
        if (finish == Finish::kUnfinished) result.outcome = ChunkOutcome::kUnfinished;
        return result;
    }
    const NbtTag* yPos = tags.child("yPos");
    if (yPos != nullptr && yPos->type == kTagInt &&
        int64_t(intArrayElement(yPos->data, 0)) * 16 < range.lowest)
        return result;
    const NbtTag* lightOn = tags.child("isLightOn");
    result.lightless = lightOn != nullptr && lightOn->type == kTagByte && lightOn->data[0] == 0;
    const NbtTag* biomeArray = nullptr;
    bool flat = false;
    if (b.sections == nullptr || !readBiomeArray(tags, intOr(root, "DataVersion", 0), biomeArray, flat))
        return result;

    sizeScratch(request, scratch);
    UnknownBlocks found;  // counted only when the whole chunk is read
    Decode d(request, lookup, scratch, found);
    int topSection = INT_MIN;
    if (!collectSections(*b.sections, d) || !copyCells(d) || !readCellBiomes(d, topSection)) return result;
    const bool light = !result.lightless && (request.blockLight || request.skyLight);
    if (light) copyLight(d);
    c.levels = range.count;
    c.top = d.top;
    c.blocks = scratch.cells.data();
    c.data = nullptr;
    c.blockLight = light && request.blockLight ? scratch.blockLight.data() : nullptr;
    c.skyLight = light && request.skyLight ? scratch.skyLight.data() : nullptr;
    c.biomes = nullptr;
    if (request.biomes && (biomeArray != nullptr || topSection != INT_MIN)) {
        if (biomeArray != nullptr)
            columnBiomesOfArray(*biomeArray, flat, d);
        else
            columnBiomesOfCells(d, topSection);
        c.biomes = scratch.biomes;
    }
    addUnknown(found, unknown);
    result.outcome = ChunkOutcome::kDrawn;
    return result;
}
