// Test world builder. Writes everything with its own small encoders (NBT,
// base 36, region tables) so that tests compare the program against an
// independent writer.
#include "worldbuilder.h"

#include <zlib.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "testutil.h"

namespace wb {

namespace {

// Both NBT and the region tables are big-endian, so the high byte goes first: 0x1234 becomes 12
// 34. The shifts give the same bytes on a host of either byte order.
void put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}
void put64(std::vector<uint8_t>& o, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}

// Lower-case base 36 with a leading '-' for negative values.
std::string toBase36(long long v) {
    bool neg = v < 0;
    // Negating in unsigned arithmetic keeps the lowest long long valid, whose positive counterpart
    // does not fit the signed type.
    unsigned long long u = neg ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    std::string s;
    // The loop body runs at least once so that 0 gives "0" rather than no digits. For -45 the
    // digits come out as 9, then 1, each put in front of the last, which gives "19" and then
    // "-19".
    do {
        unsigned d = unsigned(u % 36);
        s.insert(s.begin(), char(d < 10 ? '0' + d : 'a' + (d - 10)));
        u /= 36;
    } while (u);
    if (neg) s.insert(s.begin(), '-');
    return s;
}

// Directories handed out by tempDir; removed when the creating process exits
// normally (set VORLITH_KEEP_TMP to keep them for inspection).
std::mutex g_tmpMutex;
// Created by the first tempDir call under g_tmpMutex and never freed, so the exit handler can
// still read it whatever the order in which statics are destroyed.
std::vector<std::string>* g_tmpDirs = nullptr;
// A forked child inherits both the list and the exit handler. Comparing process ids stops it from
// deleting directories its parent still uses.
pid_t g_tmpOwner = 0;

// Returning 0 tells nftw to go on, so one entry that can't be removed doesn't end the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

void removeTempDirs() {
    if (!g_tmpDirs || getpid() != g_tmpOwner || std::getenv("VORLITH_KEEP_TMP")) return;
    // FTW_DEPTH visits the contents before their directory, which remove can only delete once it
    // is empty. FTW_PHYS doesn't follow symbolic links, so whatever they point to outside the tree
    // stays. At most 16 descriptors are held open.
    for (const std::string& d : *g_tmpDirs) nftw(d.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// All values are fixed, so each world gets the same document. endCompound closes "Data" and finish
// closes the root that the constructor opened.
std::vector<uint8_t> levelDatDocument() {
    NbtWriter w;
    w.beginCompound("Data");
    w.longTag("RandomSeed", 1337);
    w.intTag("SpawnX", 0);
    w.intTag("SpawnY", 64);
    w.intTag("SpawnZ", 0);
    w.longTag("Time", 24000);
    w.longTag("LastPlayed", 1300000000000LL);
    w.longTag("SizeOnDisk", 0);
    w.stringTag("LevelName", "Test World");
    w.intTag("version", 19132);
    w.endCompound();
    return w.finish();
}

}  // namespace

// ---------------------------------------------------------------- NbtWriter

NbtWriter::NbtWriter() { header(10, ""); }

// Each named tag starts with its type byte, a 16-bit name length and the name's bytes. The length
// counts bytes and must stay below 65536.
void NbtWriter::header(uint8_t type, const std::string& name) {
    out_.push_back(type);
    put16(out_, uint16_t(name.size()));
    out_.insert(out_.end(), name.begin(), name.end());
}

void NbtWriter::beginCompound(const std::string& name) { header(10, name); }
// A compound has no length and ends at a zero type byte. The writer doesn't track nesting, so each
// beginCompound, and each compound element of a list, needs exactly one matching call.
void NbtWriter::endCompound() { out_.push_back(0); }

// The count is written before the elements and is not checked, so the caller must then write
// exactly that many. List elements carry no type or name of their own: only their payloads follow.
void NbtWriter::beginList(const std::string& name, uint8_t elementType, int32_t count) {
    header(9, name);
    out_.push_back(elementType);
    put32(out_, uint32_t(count));
}

void NbtWriter::byteTag(const std::string& name, int8_t v) {
    header(1, name);
    out_.push_back(uint8_t(v));
}
void NbtWriter::shortTag(const std::string& name, int16_t v) {
    header(2, name);
    put16(out_, uint16_t(v));
}
void NbtWriter::intTag(const std::string& name, int32_t v) {
    header(3, name);
    put32(out_, uint32_t(v));
}
void NbtWriter::longTag(const std::string& name, int64_t v) {
    header(4, name);
    put64(out_, uint64_t(v));
}
void NbtWriter::floatTag(const std::string& name, float v) {
    header(5, name);
    uint32_t u;
    // Copying the bits keeps the exact IEEE pattern without breaking the aliasing rules: 1.0f is
    // written as 3F 80 00 00.
    std::memcpy(&u, &v, 4);
    put32(out_, u);
}
void NbtWriter::doubleTag(const std::string& name, double v) {
    header(6, name);
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put64(out_, u);
}
// The value has a 16-bit byte length like a name, so it too must stay below 65536 bytes.
void NbtWriter::stringTag(const std::string& name, const std::string& v) {
    header(8, name);
    put16(out_, uint16_t(v.size()));
    out_.insert(out_.end(), v.begin(), v.end());
}
// Array lengths have 32 bits and count elements, not bytes. For the int and long arrays below,
// three elements are therefore written as 3, not as 12 or 24.
void NbtWriter::byteArrayTag(const std::string& name, const std::vector<uint8_t>& v) {
    header(7, name);
    put32(out_, uint32_t(v.size()));
    out_.insert(out_.end(), v.begin(), v.end());
}
void NbtWriter::intArrayTag(const std::string& name, const std::vector<int32_t>& v) {
    header(11, name);
    put32(out_, uint32_t(v.size()));
    for (int32_t i : v) put32(out_, uint32_t(i));
}
void NbtWriter::longArrayTag(const std::string& name, const std::vector<int64_t>& v) {
    header(12, name);
    put32(out_, uint32_t(v.size()));
    for (int64_t i : v) put64(out_, uint64_t(i));
}
void NbtWriter::beginCompoundList(const std::string& name, int32_t count) { beginList(name, 10, count); }
// Element type 0 marks a list without a real element type. Chunks in the older layout instead
// write type 10 with count 0, which is just as empty.
void NbtWriter::emptyList(const std::string& name) { beginList(name, 0, 0); }
// The payload writers add no header, so they are meant for list elements, where a header would be
// read as part of the data.
void NbtWriter::payloadInt(int32_t v) { put32(out_, uint32_t(v)); }
void NbtWriter::payloadByte(int8_t v) { out_.push_back(uint8_t(v)); }
// Appends the bytes as they stand. The caller answers for their structure, as writeSectionBiomes
// does for unnamed strings.
void NbtWriter::raw(const std::vector<uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

// Adds the end tag of the root compound and returns a copy of the buffer. Call it once, after all
// other compounds are closed: a second call would add another end tag.
std::vector<uint8_t> NbtWriter::finish() {
    out_.push_back(0);
    return out_;
}

// -------------------------------------------------------------------- Chunk

Chunk::Chunk(int x_, int z_)
    : x(x_),
      z(z_),
      blocks(32768, 0),
      data(16384, 0),
      blockLight(16384, 0),
      skyLight(16384, 0),
      storedX(x_),
      storedZ(z_) {}

// A column's 128 levels lie together, then come the columns along z, then x. Block (1, 64, 2) has
// index 64 + 256 + 2048 = 2368.
static inline int blockIndex(int lx, int y, int lz) { return y + 128 * lz + 2048 * lx; }

// Two 4-bit values share a byte, the even index in the low half. Index 5 is the high half of byte
// 2. The other half is kept, and only the low four bits of v count.
static inline void setNibble(std::vector<uint8_t>& arr, int i, uint8_t v) {
    uint8_t& b = arr[size_t(i) / 2];
    if (i % 2 == 0)
        b = uint8_t((b & 0xF0) | (v & 0x0F));
    else
        b = uint8_t((b & 0x0F) | ((v & 0x0F) << 4));
}

// Coordinates are local and unchecked: lx and lz run from 0 to 15, y from 0 to 127. A larger y
// would silently land in a neighbouring column.
void Chunk::set(int lx, int y, int lz, uint8_t id, uint8_t dataValue) {
    int i = blockIndex(lx, y, lz);
    blocks[size_t(i)] = id;
    setNibble(data, i, dataValue);
}

uint8_t Chunk::get(int lx, int y, int lz) const { return blocks[size_t(blockIndex(lx, y, lz))]; }

void Chunk::setBlockLight(int lx, int y, int lz, uint8_t v) {
    setNibble(blockLight, blockIndex(lx, y, lz), v);
}
void Chunk::setSkyLight(int lx, int y, int lz, uint8_t v) { setNibble(skyLight, blockIndex(lx, y, lz), v); }

void Chunk::fill(int top, uint8_t id) {
    // Without this limit, level 128 of one column would be written to level 0 of the next, and the
    // last column would run past the array. A top of 0 or less fills nothing.
    if (top > 128) top = 128;
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz)
            for (int y = 0; y < top; ++y) blocks[size_t(blockIndex(lx, y, lz))] = id;
}

// Both halves of every byte get the same level, so whole bytes can be filled: level 7 becomes
// 0x77. Levels above 15 lose their upper bits.
void Chunk::fillLight(uint8_t block, uint8_t sky) {
    std::fill(blockLight.begin(), blockLight.end(), uint8_t((block & 15) | ((block & 15) << 4)));
    std::fill(skyLight.begin(), skyLight.end(), uint8_t((sky & 15) | ((sky & 15) << 4)));
}

std::vector<uint8_t> chunkNbt(const Chunk& c) {
    NbtWriter w;
    // Without "Level" the chunk's tags sit directly in the root compound.
    if (c.withLevel) w.beginCompound("Level");
    // The stored position can differ from x and z, which choose the file or region slot. This lets
    // a test write a chunk whose contents disagree with its place.
    if (c.withPos) {
        w.intTag("xPos", c.storedX);
        w.intTag("zPos", c.storedZ);
    }
    w.longTag("LastUpdate", 1000);
    w.byteTag("TerrainPopulated", 1);
    // The arrays are written at whatever size they have, so a test can shorten one and get a
    // document with a truncated array.
    if (c.withBlocks) w.byteArrayTag("Blocks", c.blocks);
    if (c.withData) w.byteArrayTag("Data", c.data);
    if (c.withSkyLight) w.byteArrayTag("SkyLight", c.skyLight);
    if (c.withBlockLight) w.byteArrayTag("BlockLight", c.blockLight);
    // Height map: first level above the top non-air block of each column,
    // indexed lz * 16 + lx like the game stores it.
    std::vector<uint8_t> hm(256, 0);
    // The scan below reads up to index 32767. If a test has shortened the block array, the height
    // map stays all zero instead of reading past its end.
    if (c.blocks.size() >= 32768) {
        for (int lx = 0; lx < 16; ++lx)
            for (int lz = 0; lz < 16; ++lz) {
                // An all-air column leaves the loop at y = -1 and gets height 0. A block at level
                // 127 gives 128, which still fits the byte.
                int y = 127;
                while (y >= 0 && c.blocks[size_t(blockIndex(lx, y, lz))] == 0) --y;
                hm[size_t(lz * 16 + lx)] = uint8_t(y + 1);
            }
    }
    w.byteArrayTag("HeightMap", hm);
    w.beginList("Entities", 10, 0);
    w.beginList("TileEntities", 10, 0);
    if (c.withLevel) w.endCompound();
    return w.finish();
}

// --------------------------------------------------------------- AnvilChunk

AnvilChunk::AnvilChunk(int x_, int z_)
    : x(x_),
      z(z_),
      blocks(65536, 0),
      data(32768, 0),
      blockLight(32768, 0),
      skyLight(32768, 0xFF),
      biomes(256, 255),
      storedX(x_),
      storedZ(z_) {}

// Here x runs fastest and y slowest, so each run of 4096 entries is one section of 16 levels.
// Block (3, 70, 5) has index 17920 + 80 + 3 = 18003, which is entry 1619 of section 4.
static inline int anvilIndex(int lx, int y, int lz) { return y * 256 + lz * 16 + lx; }

// The reverse of setNibble, with the even index in the low half.
static inline uint8_t getNibble(const std::vector<uint8_t>& arr, int i) {
    return uint8_t(i % 2 == 0 ? arr[size_t(i) / 2] & 0x0F : arr[size_t(i) / 2] >> 4);
}

void AnvilChunk::set(int lx, int y, int lz, uint16_t id, uint8_t dataValue) {
    int i = anvilIndex(lx, y, lz);
    // An id has 12 bits, because a section stores it as one byte in "Blocks" plus four bits in
    // "Add". Higher bits would have nowhere to go.
    blocks[size_t(i)] = uint16_t(id & 0xFFF);
    setNibble(data, i, dataValue);
}
uint16_t AnvilChunk::get(int lx, int y, int lz) const { return blocks[size_t(anvilIndex(lx, y, lz))]; }
uint8_t AnvilChunk::getData(int lx, int y, int lz) const { return getNibble(data, anvilIndex(lx, y, lz)); }
uint8_t AnvilChunk::getBlockLight(int lx, int y, int lz) const {
    return getNibble(blockLight, anvilIndex(lx, y, lz));
}
uint8_t AnvilChunk::getSkyLight(int lx, int y, int lz) const {
    return getNibble(skyLight, anvilIndex(lx, y, lz));
}
void AnvilChunk::setBlockLight(int lx, int y, int lz, uint8_t v) {
    setNibble(blockLight, anvilIndex(lx, y, lz), v);
}
void AnvilChunk::setSkyLight(int lx, int y, int lz, uint8_t v) {
    setNibble(skyLight, anvilIndex(lx, y, lz), v);
}

void AnvilChunk::fill(int top, uint16_t id) {
    top = std::min(top, 256);
    // Since y is the outermost index, the lowest top levels are one unbroken run of top * 256
    // entries. Data values and light are left as they were.
    if (top > 0) std::fill(blocks.begin(), blocks.begin() + top * 256, uint16_t(id & 0xFFF));
}

void AnvilChunk::fillLight(uint8_t block, uint8_t sky) {
    std::fill(blockLight.begin(), blockLight.end(), uint8_t((block & 15) | ((block & 15) << 4)));
    std::fill(skyLight.begin(), skyLight.end(), uint8_t((sky & 15) | ((sky & 15) << 4)));
}

// Cuts the chunk-wide arrays into 16 sections from the bottom up. The block order is the same in
// both, so a section is a plain slice.
std::vector<AnvilSection> anvilSections(const AnvilChunk& c) {
    std::vector<AnvilSection> out;
    for (int s = 0; s < 16; ++s) {
        const auto first = c.blocks.begin() + s * 4096, last = first + 4096;
        // Sections without blocks are dropped together with their data and light, so light set in
        // an all-air section doesn't reach the file.
        if (std::all_of(first, last, [](uint16_t id) { return id == 0; })) continue;
        AnvilSection sec;
        sec.y = s;
        sec.blocks.resize(4096);
        std::transform(first, last, sec.blocks.begin(), [](uint16_t id) { return uint8_t(id); });
        // "Add" exists only where an id needs more than eight bits. Id 300 (0x12C) is split into
        // 0x2C in the block array and 1 in the add array. Otherwise add stays empty and
        // writeSections leaves the tag out.
        if (std::any_of(first, last, [](uint16_t id) { return id > 255; })) {
            sec.add.assign(2048, 0);
            for (int i = 0; i < 4096; ++i) setNibble(sec.add, i, uint8_t(first[i] >> 8));
        }
        // Two values per byte make a section's share 2048 bytes. For section 4 that is bytes 8192
        // to 10239, which hold the values of blocks 16384 to 20479.
        auto half = [&](const std::vector<uint8_t>& a) {
            return std::vector<uint8_t>(a.begin() + s * 2048, a.begin() + s * 2048 + 2048);
        };
        sec.data = half(c.data);
        sec.blockLight = half(c.blockLight);
        sec.skyLight = half(c.skyLight);
        out.push_back(std::move(sec));
    }
    return out;
}

namespace {

// One past the highest non-air block of each column, index lz * 16 + lx.
std::vector<int32_t> anvilHeightMap(const AnvilChunk& c) {
    // The heights are 32-bit because a block at level 255 gives 256, one more than a byte can
    // hold.
    std::vector<int32_t> hm(256, 0);
    // Here i is the lz * 16 + lx part of the block index, so y * 256 + i walks down one column.
    for (int i = 0; i < 256; ++i) {
        int y = 255;
        while (y >= 0 && c.blocks[size_t(y * 256 + i)] == 0) --y;
        hm[size_t(i)] = y + 1;
    }
    return hm;
}

// The sections are unnamed list elements: each starts directly with its first tag and closes with
// endCompound. An array that is empty is left out, so an edit can remove a tag by clearing its
// array.
void writeSections(NbtWriter& w, const std::vector<AnvilSection>& sections) {
    w.beginCompoundList("Sections", int32_t(sections.size()));
    for (const AnvilSection& s : sections) {
        w.byteTag("Y", int8_t(s.y));
        const std::pair<const char*, const std::vector<uint8_t>*> arrays[] = {{"Blocks", &s.blocks},
                                                                              {"Add", &s.add},
                                                                              {"Data", &s.data},
                                                                              {"BlockLight", &s.blockLight},
                                                                              {"SkyLight", &s.skyLight}};
        for (const auto& a : arrays)
            if (!a.second->empty()) w.byteArrayTag(a.first, *a.second);
        // Extra tags must be written before the section's end tag, or they would become part of
        // the next list element.
        if (s.extra) s.extra(w);
        w.endCompound();
    }
}

}  // namespace

std::vector<uint8_t> anvilNbt(const AnvilChunk& c) {
    NbtWriter w;
    // The version tag belongs to the root, so it has to come before "Level" is opened. A value of
    // 0 leaves it out.
    if (c.dataVersion) w.intTag("DataVersion", c.dataVersion);
    if (c.withLevel) w.beginCompound("Level");
    w.intTag("xPos", c.storedX);
    w.intTag("zPos", c.storedZ);
    w.longTag("LastUpdate", 1000);
    w.intArrayTag("HeightMap", anvilHeightMap(c));
    w.byteTag("TerrainPopulated", 1);
    w.byteTag("LightPopulated", 1);
    if (c.withSections) {
        std::vector<AnvilSection> sections = anvilSections(c);
        // The hook runs between splitting and writing. It can add, drop or alter sections, and the
        // list count is taken afterwards, so it still matches.
        if (c.editSections) c.editSections(sections);
        writeSections(w, sections);
    }
    if (c.withBiomes) w.byteArrayTag("Biomes", c.biomes);
    w.emptyList("Entities");
    w.emptyList("TileEntities");
    // These tags land inside "Level", or in the root when withLevel is off.
    if (c.extraLevelTags) c.extraLevelTags(w);
    if (c.withLevel) w.endCompound();
    return w.finish();
}

// Copies the 128 levels into the lower half of the taller chunk. The levels above stay as the
// constructor set them: air with full sky light.
AnvilChunk toAnvil(const Chunk& c) {
    AnvilChunk a(c.x, c.z);
    a.storedX = c.storedX;
    a.storedZ = c.storedZ;
    // The source chunk has no biomes, so the converted one doesn't write any.
    a.withBiomes = false;
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz)
            for (int y = 0; y < 128; ++y) {
                // The two formats order blocks differently, so nothing can be copied in bulk.
                // Block (1, 64, 2) moves from index 2368 to 16417, and its 4-bit values must be
                // unpacked and packed again.
                const int from = blockIndex(lx, y, lz), to = anvilIndex(lx, y, lz);
                a.blocks[size_t(to)] = c.blocks[size_t(from)];
                setNibble(a.data, to, getNibble(c.data, from));
                setNibble(a.blockLight, to, getNibble(c.blockLight, from));
                setNibble(a.skyLight, to, getNibble(c.skyLight, from));
            }
    return a;
}

// ------------------------------------------------------- Block-state chunks

namespace {

// These defaults also choose the biome form in paletteNbt: 1976 lies below its limit of 2203 and
// gets one biome per column, 2586 gets one per cell.
int defaultDataVersion(PaletteLayout layout) {
    return layout == PaletteLayout::kSpanning ? 1976 : layout == PaletteLayout::kAligned ? 2586 : 2975;
}

// ceil(log2 n): the bits that hold the indices of n entries.
int indexBits(size_t n) {
    // 16 entries need 4 bits and 17 need 5. A single entry gives 0 bits, which callers must not
    // pass on to packIndices.
    int bits = 0;
    while ((size_t(1) << bits) < n) ++bits;
    return bits;
}

bool listed(const std::vector<int>& ys, int y) { return std::find(ys.begin(), ys.end(), y) != ys.end(); }

// The 2048 packed bytes of section y's levels of one of the chunk's light arrays.
std::vector<uint8_t> sectionLight(const PaletteChunk& c, const std::vector<uint8_t>& values, int y) {
    std::vector<uint8_t> out(2048, 0);
    // The chunk keeps light as one byte per block, counted from its lowest level. With lowest at
    // -64, section -3 starts at (-48 + 64) * 256 = 4096.
    const size_t base = size_t(y * 16 - c.lowest) * 256;
    for (int i = 0; i < 4096; ++i) setNibble(out, i, values[base + size_t(i)]);
    return out;
}

// The biome palette and indices of section y's 64 cells (root layout).
void sectionBiomes(const PaletteChunk& c, int y, PaletteSection& s) {
    // A cell is 4 blocks wide in each direction, so a layer has 16 cells and a section has four
    // layers. With lowest at -64, section 0 starts at layer 16, which is cell 256.
    const int firstLayer = (y * 16 - c.lowest) / 4;
    for (int i = 0; i < 64; ++i) {
        const int32_t id = c.cellBiomes[size_t(firstLayer * 16 + i)];
        // A biome id outside biomeNames throws here. Ids are matched by name, so two ids with the
        // same name share one palette entry.
        const std::string& name = c.biomeNames.at(size_t(id));
        auto it = std::find(s.biomeNames.begin(), s.biomeNames.end(), name);
        // Adding a name may move the vector's storage, so the iterator is replaced by the one that
        // insert returns.
        if (it == s.biomeNames.end()) it = s.biomeNames.insert(s.biomeNames.end(), name);
        s.biomeIndices.push_back(uint16_t(it - s.biomeNames.begin()));
    }
}

// Writes one element of a palette list. The list itself opened the compound, hence the final
// endCompound without a matching begin.
void writeState(NbtWriter& w, const BlockState& state) {
    w.stringTag("Name", state.name);
    if (!state.properties.empty()) {
        w.beginCompound("Properties");
        for (const auto& p : state.properties) w.stringTag(p.first, p.second);
        w.endCompound();
    }
    w.endCompound();
}

// The block states of a section: in block_states (root layout) or as
// Palette and BlockStates.
void writeSectionStates(NbtWriter& w, const PaletteSection& s, PaletteLayout layout) {
    const bool root = layout == PaletteLayout::kRoot;
    if (root) w.beginCompound("block_states");
    w.beginCompoundList(root ? "palette" : "Palette", int32_t(s.states.size()));
    for (const BlockState& state : s.states) writeState(w, state);
    // In the root layout a palette with one state says everything, so the indices are left out
    // unless the section brings its own data. The other layouts write them even then. Turning
    // withData off suppresses them in any case.
    const bool packed = s.withData && (!root || s.states.size() > 1 || !s.data.empty());
    // Data supplied by the section wins over the packed indices, so a test can store words that
    // don't match the palette. Otherwise an index takes at least 4 bits: 3 states use 4, 17 use 5.
    // Only the spanning layout lets an index cross from one long into the next.
    if (packed)
        w.longArrayTag(root ? "data" : "BlockStates",
                       !s.data.empty() ? s.data
                                       : packIndices(s.indices, std::max(4, indexBits(s.states.size())),
                                                     layout == PaletteLayout::kSpanning));
    if (root) w.endCompound();
}

void writeSectionBiomes(NbtWriter& w, const PaletteSection& s) {
    w.beginCompound("biomes");
    // Strings in a list have no type or name, only a 16-bit length and their bytes, so they are
    // written raw rather than with stringTag.
    w.beginList("palette", 8, int32_t(s.biomeNames.size()));
    for (const std::string& name : s.biomeNames) {
        w.raw({uint8_t(name.size() >> 8), uint8_t(name.size())});
        w.raw(std::vector<uint8_t>(name.begin(), name.end()));
    }
    // Biome indices have no 4-bit minimum: two names take 1 bit, three take 2. A single name would
    // give 0 bits, by which packIndices would divide.
    if (s.biomeNames.size() > 1)
        w.longArrayTag("data", packIndices(s.biomeIndices, indexBits(s.biomeNames.size()), false));
    w.endCompound();
}

void writePaletteSections(NbtWriter& w, const std::vector<PaletteSection>& sections, PaletteLayout layout) {
    w.beginCompoundList(layout == PaletteLayout::kRoot ? "sections" : "Sections", int32_t(sections.size()));
    for (const PaletteSection& s : sections) {
        // Section numbers can be negative and are stored as a signed byte: -4 is written as FC.
        w.byteTag("Y", int8_t(s.y));
        if (!s.states.empty()) writeSectionStates(w, s, layout);
        if (!s.biomeNames.empty()) writeSectionBiomes(w, s);
        if (!s.blockLight.empty()) w.byteArrayTag("BlockLight", s.blockLight);
        if (!s.skyLight.empty()) w.byteArrayTag("SkyLight", s.skyLight);
        if (s.extra) s.extra(w);
        w.endCompound();
    }
}

}  // namespace

// Blocks hold indices into states, with 0 as air. Light is one byte per block and is packed only
// on writing. Biome cells hold an index into biomeNames in the root layout and a numeric id in the
// others. Both lowest and levels must be multiples of 16, because paletteSections works in whole
// sections.
PaletteChunk::PaletteChunk(int x_, int z_, PaletteLayout layout_, int lowest_, int levels_)
    : x(x_),
      z(z_),
      layout(layout_),
      lowest(lowest_),
      levels(levels_),
      states{{"minecraft:air", {}}},
      blocks(size_t(levels_) * 256, 0),
      blockLight(size_t(levels_) * 256, 0),
      skyLight(size_t(levels_) * 256, 15),
      columnBiomes(256, 1),
      cellBiomes(size_t(levels_) / 4 * 16, layout_ == PaletteLayout::kRoot ? 0 : 1),
      biomeNames{"minecraft:plains"},
      dataVersion(defaultDataVersion(layout_)),
      status("full") {}

// Returns the index of an equal state or appends a new one. Properties are compared in order, so
// the same pairs in another order count as a different state. Existing indices never change, so
// callers may keep them.
uint16_t PaletteChunk::state(const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& props) {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name && states[i].properties == props) return uint16_t(i);
    states.push_back({name, props});
    return uint16_t(states.size() - 1);
}

void PaletteChunk::set(int lx, int y, int lz, uint16_t stateIndex) {
    // Heights are world levels, so lowest is taken off first: with lowest at -64, y = -64 is layer
    // 0. Nothing checks that y lies within the chunk's levels.
    blocks[size_t((y - lowest) * 256 + lz * 16 + lx)] = stateIndex;
}

uint16_t PaletteChunk::get(int lx, int y, int lz) const {
    return blocks[size_t((y - lowest) * 256 + lz * 16 + lx)];
}

void PaletteChunk::setLight(int lx, int y, int lz, uint8_t block, uint8_t sky) {
    blockLight[size_t((y - lowest) * 256 + lz * 16 + lx)] = block;
    skyLight[size_t((y - lowest) * 256 + lz * 16 + lx)] = sky;
}

std::vector<PaletteSection> paletteSections(const PaletteChunk& c) {
    std::vector<PaletteSection> out;
    // With lowest at -64 and 384 levels this covers sections -4 to 19.
    for (int y = c.lowest / 16; y < (c.lowest + c.levels) / 16; ++y) {
        const auto first = c.blocks.begin() + (y * 16 - c.lowest) * 256;
        const bool air = std::all_of(first, first + 4096, [](uint16_t b) { return b == 0; });
        // The root layout keeps its biomes inside the sections, so an all-air section still has
        // something to say there and must be written.
        if (air && c.layout != PaletteLayout::kRoot) continue;
        PaletteSection s;
        s.y = y;
        // Each section gets its own palette, numbered by first appearance. Chunk states 0, 5, 5, 2
        // become palette entries for 0, 5 and 2 with the indices 0, 1, 1, 2. States that don't
        // occur in the section are left out.
        std::vector<int> local(c.states.size(), -1);  // chunk state -> palette index
        for (auto it = first; it != first + 4096; ++it) {
            if (local[*it] < 0) {
                local[*it] = int(s.states.size());
                s.states.push_back(c.states[*it]);
            }
            s.indices.push_back(uint16_t(local[*it]));
        }
        // A listed section keeps an empty light array, and an empty array is written as no tag at
        // all.
        if (!listed(c.noBlockLight, y)) s.blockLight = sectionLight(c, c.blockLight, y);
        if (!listed(c.noSkyLight, y)) s.skyLight = sectionLight(c, c.skyLight, y);
        if (c.layout == PaletteLayout::kRoot && c.withBiomes) sectionBiomes(c, y, s);
        out.push_back(std::move(s));
    }
    return out;
}

// Packs the indices from the lowest bit of each long upwards. Each index must fit in the given
// number of bits, since it isn't masked and would spill into its neighbours. The width must be
// from 1 to 64.
std::vector<int64_t> packIndices(const std::vector<uint16_t>& indices, int bits, bool spanning) {
    // At 5 bits a long holds 12 whole indices and leaves 4 bits unused. So 4096 indices take 342
    // longs when aligned, but 320 when they may span.
    const size_t perLong = size_t(64 / bits);
    std::vector<uint64_t> out(
        spanning ? (indices.size() * size_t(bits) + 63) / 64 : (indices.size() + perLong - 1) / perLong, 0);
    for (size_t i = 0; i < indices.size(); ++i) {
        // Widened to 64 bits before shifting, as the shift can go beyond the width of an int.
        const uint64_t v = indices[i];
        if (!spanning) {
            out[i / perLong] |= v << ((i % perLong) * size_t(bits));
            continue;
        }
        // At 5 bits, index 12 starts at bit 60: its low four bits end the first long, and the
        // fifth goes to bit 0 of the next.
        const size_t bit = i * size_t(bits), w = bit / 64, off = bit % 64;
        out[w] |= v << off;
        // The test also keeps the last index from touching a long past the end, and rules out a
        // shift by 64 when off is 0.
        if (off + size_t(bits) > 64) out[w + 1] |= v >> (64 - off);
    }
    return std::vector<int64_t>(out.begin(), out.end());
}

std::vector<uint8_t> paletteNbt(const PaletteChunk& c) {
    NbtWriter w;
    const bool root = c.layout == PaletteLayout::kRoot;
    w.intTag("DataVersion", c.dataVersion);
    if (!root) w.beginCompound("Level");
    w.intTag("xPos", c.x);
    w.intTag("zPos", c.z);
    // The lowest section number, for example -4 when the chunk starts at level -64.
    if (root) w.intTag("yPos", c.lowest / 16);
    w.longTag("LastUpdate", 1000);
    if (!c.status.empty()) w.stringTag("Status", c.status);
    // Three cases: a negative value leaves the tag out, 0 and 1 are written as they are.
    if (c.isLightOn >= 0) w.byteTag("isLightOn", int8_t(c.isLightOn));
    std::vector<PaletteSection> sections = paletteSections(c);
    if (c.editSections) c.editSections(sections);
    writePaletteSections(w, sections, c.layout);
    // Older versions store 256 biomes, one per column, and later ones store one per cell of 4 x 4
    // x 4 blocks. In the root layout the sections have already written them.
    if (!root && c.withBiomes) w.intArrayTag("Biomes", c.dataVersion < 2203 ? c.columnBiomes : c.cellBiomes);
    w.emptyList(root ? "block_entities" : "Entities");
    if (!root) w.emptyList("TileEntities");
    if (c.extraTags) c.extraTags(w);
    if (!root) w.endCompound();
    return w.finish();
}

// ------------------------------------------------ Numeric to block states

namespace {

// One row of the included table. The properties are a single string of key=value pairs separated
// by commas.
struct LegacyState {
    int id, data;
    const char* name;
    const char* properties;
};
#include "colors/generated/legacy_states.inc"

// The states of every listed id:data, by id * 16 + data.
const std::map<int, BlockState>& legacyStates() {
    // Built on first use and then shared. Data values have 4 bits, so id * 16 + data is unique for
    // each pair: id 17 with data 2 has key 274.
    static const std::map<int, BlockState> states = [] {
        std::map<int, BlockState> out;
        for (const LegacyState& l : kLegacyStates) {
            BlockState s{std::string("minecraft:") + l.name, {}};
            // Cuts the string at commas, then each part at its first '='. "axis=y,half=top" yields
            // the pairs axis, y and half, top, in the table's order, which PaletteChunk::state
            // relies on when it compares.
            for (const char* p = l.properties; *p != 0;) {
                const char* end = std::strchr(p, ',');
                if (end == nullptr) end = p + std::strlen(p);
                const std::string kv(p, end);
                const size_t eq = kv.find('=');
                s.properties.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
                // Steps over a comma, but stays on the terminator so that the loop condition ends
                // the loop.
                p = *end == ',' ? end + 1 : end;
            }
            out.emplace(l.id * 16 + l.data, std::move(s));
        }
        return out;
    }();
    return states;
}

const BlockState& legacyState(int id, int data) {
    const auto& states = legacyStates();
    const auto it = states.find(id * 16 + data);
    // A data value that isn't listed falls back to the block's entry for data 0. If that is
    // missing too, at throws, so an unknown id fails the test loudly instead of turning into some
    // other block.
    return it != states.end() ? it->second : states.at(id * 16);
}

}  // namespace

const std::string& biomeNameOf(int id) {
    static const std::map<int, std::string> names = {{0, "ocean"},         {1, "plains"},
                                                     {2, "desert"},        {3, "windswept_hills"},
                                                     {4, "forest"},        {5, "taiga"},
                                                     {6, "swamp"},         {7, "river"},
                                                     {8, "nether_wastes"}, {9, "the_end"},
                                                     {10, "frozen_ocean"}, {11, "frozen_river"},
                                                     {12, "snowy_plains"}, {14, "mushroom_fields"},
                                                     {16, "beach"},        {21, "jungle"},
                                                     {24, "deep_ocean"},   {25, "stony_shore"},
                                                     {26, "snowy_beach"},  {27, "birch_forest"},
                                                     {29, "dark_forest"},  {30, "snowy_taiga"},
                                                     {35, "savanna"},      {37, "badlands"},
                                                     {127, "the_void"}};
    // The full names are kept in a static map because the function returns a reference, which a
    // string built on each call could not outlive.
    static const std::map<int, std::string> full = [] {
        std::map<int, std::string> out;
        for (const auto& n : names) out.emplace(n.first, "minecraft:" + n.second);
        return out;
    }();
    // Throws for an id that isn't in the table, such as 13 or 255.
    return full.at(id);
}

// The target must cover levels 0 to 255, as set and setLight don't check heights: lowest may be at
// most 0, and lowest + levels at least 256. The new chunk takes the stored position, which then
// also decides its region slot.
PaletteChunk toPalette(const AnvilChunk& c, PaletteLayout layout, int lowest, int levels) {
    PaletteChunk p(c.storedX, c.storedZ, layout, lowest, levels);
    // Remembers the pairs already converted, so the linear search in state runs once per distinct
    // pair and not for each of the 65536 blocks.
    std::map<int, uint16_t> indexOf;  // id * 16 + data -> index in p.states
    for (int y = 0; y < 256; ++y)
        for (int lz = 0; lz < 16; ++lz)
            for (int lx = 0; lx < 16; ++lx) {
                const int id = c.get(lx, y, lz), data = c.getData(lx, y, lz);
                auto it = indexOf.find(id * 16 + data);
                if (it == indexOf.end()) {
                    const BlockState& s = legacyState(id, data);
                    it = indexOf.emplace(id * 16 + data, p.state(s.name, s.properties)).first;
                }
                p.set(lx, y, lz, it->second);
                p.setLight(lx, y, lz, c.getBlockLight(lx, y, lz), c.getSkyLight(lx, y, lz));
            }
    p.withBiomes = c.withBiomes;
    for (int i = 0; i < 256; ++i) p.columnBiomes[size_t(i)] = c.biomes[size_t(i)];
    // The source has one biome per column, so a cell takes that of its lowest-numbered corner
    // column, the same on all layers. Cell 6 has lx = 8 and lz = 4, and so reads biome 72.
    for (size_t cell = 0; cell < p.cellBiomes.size(); ++cell) {
        const size_t lx = cell % 4 * 4, lz = cell / 4 % 4 * 4;
        p.cellBiomes[cell] = c.biomes[lz * 16 + lx];
    }
    if (layout == PaletteLayout::kRoot && c.withBiomes) {
        // With one slot per possible byte, the numeric ids already in cellBiomes serve as indices.
        // Only ids that occur get a name, and each must be known to biomeNameOf. The constructor's
        // default of 255 is not, so set the biomes before converting to this layout.
        p.biomeNames.assign(256, "");
        for (uint8_t id : c.biomes) p.biomeNames[id] = biomeNameOf(id);
    }
    return p;
}

// ------------------------------------------------------------------ Helpers

int floorDiv(int v, int d) { return v >= 0 ? v / d : -((-(long long)v + d - 1) / d); }
// The result lies between 0 and d - 1 for negative v as well, given a positive d: -1 modulo 32 is
// 31, where the plain % gives -1.
int floorMod(int v, int d) { return int(((long long)v % d + d) % d); }
// The slot of a chunk in its region's 1024-entry tables, x running fastest. Chunk (-1, 2) has slot
// 31 + 64 = 95.
int regionIndex(int cx, int cz) { return floorMod(cx, 32) + 32 * floorMod(cz, 32); }

// Compresses in one call and returns an empty vector on failure. windowBits also selects the
// wrapper that zlib puts around the data.
std::vector<uint8_t> deflateBytes(const std::vector<uint8_t>& raw, int windowBits, int level) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete.
    // Anything but Z_STREAM_END therefore counts as an error.
    std::vector<uint8_t> out(deflateBound(&zs, uLong(raw.size())) + 64);
    zs.next_in = const_cast<Bytef*>(raw.data());
    zs.avail_in = uInt(raw.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    int rc = deflate(&zs, Z_FINISH);
    size_t produced = out.size() - zs.avail_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return {};
    out.resize(produced);
    return out;
}

// 31 is the largest window, 15, plus 16, which asks zlib for a gzip header and trailer. Plain 15
// gives the zlib wrapper.
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& raw) { return deflateBytes(raw, 31); }
std::vector<uint8_t> zlibBytes(const std::vector<uint8_t>& raw) { return deflateBytes(raw, 15); }

// -------------------------------------------------------------------- Files

void makeDirs(const std::string& path) {
    if (path.empty()) return;
    // Creates each prefix in turn: "a/b/c" makes "a", "a/b" and "a/b/c". Starting at 1 keeps the
    // leading slash of an absolute path from giving an empty prefix.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            // An existing directory is fine. Other errors end the work without a report, and
            // writeFile then notices when it can't open its file.
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
        }
    }
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may only reach the disk on closing, so a failure here means the file is
    // incomplete.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

bool writeText(const std::string& path, const std::string& text) {
    return writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that can't be opened gives the same empty result as an empty file, so callers can't tell
// the two apart.
std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// -------------------------------------------------------------------- World

World::World(const std::string& dir) : World(dir, true) {}

// Trailing slashes are dropped so that paths can be joined with "/", but a lone "/" stays. The
// directory is created at once, with or without level.dat.
World::World(const std::string& dir, bool levelDat) : dir_(dir) {
    while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
    makeDirs(dir_);
    if (levelDat) writeFile(dir_ + "/level.dat", gzipBytes(levelDatDocument()));
}

// The two folders come from the position modulo 64, the file name from the full position, all in
// base 36. Chunk (-1, 70) is stored as 1r/6/c.-1.1y.dat.
std::string World::chunkFilePath(int x, int z) const {
    return dir_ + "/" + toBase36(floorMod(x, 64)) + "/" + toBase36(floorMod(z, 64)) + "/c." + toBase36(x) +
           "." + toBase36(z) + ".dat";
}

void World::writeChunkFile(const Chunk& c) { writeFile(chunkFilePath(c.x, c.z), gzipBytes(chunkNbt(c))); }

// Only queues the chunk: nothing reaches the disk before flushRegions. Version 1 means gzip, and
// any other number is written as the label of zlib data.
void World::addRegionChunk(const Chunk& c, int version) {
    std::vector<uint8_t> doc = chunkNbt(c);
    addRecord(c.x, c.z, false, regionRecord(version == 1 ? gzipBytes(doc) : zlibBytes(doc), version));
}

// As for the older format, but version 3 stores the document uncompressed.
void World::addAnvilChunk(const AnvilChunk& c, int version) {
    std::vector<uint8_t> doc = anvilNbt(c);
    addRecord(c.x, c.z, true,
              regionRecord(version == 1   ? gzipBytes(doc)
                           : version == 3 ? doc
                                          : zlibBytes(doc),
                           version));
}

// Takes a finished record as it is, which lets a test place a damaged one in a region slot.
void World::addAnvilRecord(int cx, int cz, std::vector<uint8_t> record) {
    addRecord(cx, cz, true, std::move(record));
}

void World::addPaletteChunk(const PaletteChunk& c) { addRecord(c.x, c.z, true, zlibRecord(paletteNbt(c))); }

void World::addRecord(int cx, int cz, bool anvil, std::vector<uint8_t> rec) {
    int rx = floorDiv(cx, 32), rz = floorDiv(cz, 32);
    int index = regionIndex(cx, cz);
    Pending* p = nullptr;
    // Both formats can use the same region coordinates, so the format is part of the match. The
    // pointer into pending_ stays valid because nothing is added to the vector after it is set.
    for (Pending& q : pending_)
        if (q.rx == rx && q.rz == rz && q.anvil == anvil) p = &q;
    if (!p) {
        pending_.push_back(Pending{rx, rz, anvil, {}});
        p = &pending_.back();
    }
    for (auto& r : p->records)
        if (r.first == index) {
            r.second = std::move(rec);  // a chunk added again replaces the earlier one
            return;
        }
    // New records go to the end, so sectors in the file follow the order of adding, not the slot
    // order.
    p->records.emplace_back(index, std::move(rec));
}

void World::addChunk(const Chunk& c, bool inRegion) {
    if (inRegion)
        addRegionChunk(c);
    else
        writeChunkFile(c);
}

// Writes each queued region as a complete new file and empties the queue. Chunks added to the same
// region afterwards would replace that file on the next flush rather than join it, so add all of a
// region's chunks first.
void World::flushRegions() {
    for (const Pending& p : pending_)
        writeFile(p.anvil ? anvilRegionPath(p.rx, p.rz) : regionPath(p.rx, p.rz), regionBytes(p.records));
    pending_.clear();
}

std::string World::regionPath(int rx, int rz) const {
    return dir_ + "/region/r." + std::to_string(rx) + "." + std::to_string(rz) + ".mcr";
}

std::string World::anvilRegionPath(int rx, int rz) const {
    return dir_ + "/region/r." + std::to_string(rx) + "." + std::to_string(rz) + ".mca";
}

// Makes a separate world in a subdirectory, without level.dat. It queues its own chunks and so
// needs its own flushRegions call.
World World::subworld(const std::string& name) const { return World(dir_ + "/" + name, false); }

// ------------------------------------------------------------------ Regions

std::vector<uint8_t> regionBytes(const std::vector<std::pair<int, std::vector<uint8_t>>>& records) {
    // The file starts with two tables of 1024 four-byte entries, locations and times. They fill
    // sectors 0 and 1, so the first record goes to sector 2.
    std::vector<uint8_t> out(8192, 0);
    uint32_t sector = 2;
    for (const auto& r : records) {
        if (r.first < 0 || r.first >= 1024) continue;
        // An empty record still takes one (zeroed) sector: it reads as length 0.
        uint32_t count = uint32_t((r.second.size() + 4095) / 4096);
        if (count == 0) count = 1;
        // This pointer and the one below point into the buffer, so they must be done with before
        // the insert, which may move it.
        uint8_t* e = &out[size_t(r.first) * 4];
        e[0] = uint8_t(sector >> 16);
        e[1] = uint8_t(sector >> 8);
        e[2] = uint8_t(sector);
        // The table has one byte for the count, so it stops at 255. The sector counter still
        // advances by the real count, which keeps later records from overlapping this one.
        e[3] = uint8_t(count > 255 ? 255 : count);
        uint8_t* t = &out[4096 + size_t(r.first) * 4];
        t[0] = 0x4d;  // a fixed modification time
        t[1] = 0x80;
        t[2] = 0;
        t[3] = 0;
        out.insert(out.end(), r.second.begin(), r.second.end());
        // Pads to a whole sector. A record of 5000 bytes at sector 2 takes two sectors, and the
        // file then ends at 4 * 4096 = 16384 bytes.
        out.resize(size_t(sector + count) * 4096, 0);
        sector += count;
    }
    return out;
}

std::vector<uint8_t> regionRecord(const std::vector<uint8_t>& compressed, int version) {
    std::vector<uint8_t> out;
    out.reserve(compressed.size() + 5);
    // The length covers the version byte as well as the data: 100 compressed bytes give a length
    // of 101 and a record of 105 bytes.
    put32(out, uint32_t(compressed.size() + 1));
    out.push_back(uint8_t(version));
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

std::vector<uint8_t> zlibRecord(const std::vector<uint8_t>& doc) { return regionRecord(zlibBytes(doc), 2); }
std::vector<uint8_t> zlibRecord(const Chunk& c) { return zlibRecord(chunkNbt(c)); }

// Unlike regionRecord, this writes the length and version exactly as given, so a record can claim
// a size that its payload doesn't have.
std::vector<uint8_t> rawRecord(uint32_t length, uint8_t version, const std::vector<uint8_t>& payload) {
    // Sized at once and filled in place (GCC's bounds check misreads an
    // insert into a five-byte list).
    std::vector<uint8_t> r(5 + payload.size());
    r[0] = uint8_t(length >> 24);
    r[1] = uint8_t(length >> 16);
    r[2] = uint8_t(length >> 8);
    r[3] = uint8_t(length);
    r[4] = version;
    std::copy(payload.begin(), payload.end(), r.begin() + 5);
    return r;
}

// Changes only the three offset bytes and leaves the sector count in the fourth. This can point a
// slot at any sector, even one past the end of the file.
void setSector(std::vector<uint8_t>& file, int index, uint32_t sector) {
    file[size_t(index) * 4] = uint8_t(sector >> 16);
    file[size_t(index) * 4 + 1] = uint8_t(sector >> 8);
    file[size_t(index) * 4 + 2] = uint8_t(sector);
}

// Builds a document of exactly the given uncompressed size, for tests that depend on size limits.
std::vector<uint8_t> paddedChunkDocument(int x, int z, size_t size) {
    auto build = [&](size_t pad) {
        NbtWriter w;
        w.beginCompound("Level");
        w.intTag("xPos", x);
        w.intTag("zPos", z);
        w.byteArrayTag("Blocks", std::vector<uint8_t>(32768, 1));
        w.byteArrayTag("Data", std::vector<uint8_t>(16384, 0));
        w.endCompound();
        w.byteArrayTag("Pad", std::vector<uint8_t>(pad, 0));
        return w.finish();
    };
    // The padding's length field has a fixed width, so each padding byte adds exactly one byte and
    // a trial build without padding gives the rest. The size must not be below that build's, of
    // which the two block arrays alone take 49152 bytes, or the subtraction wraps around.
    return build(size - build(0).size());
}

std::string tempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string root = (base && *base) ? base : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string clean;
    // Replaces everything but letters, digits, '-' and '_', so a slash in the tag can't turn into
    // another path level. The cast matters because isalnum is undefined for negative char values.
    for (char ch : tag) clean += (std::isalnum((unsigned char)ch) || ch == '-' || ch == '_') ? ch : '_';
    std::string templ = root + "/vorlith-" + clean + "-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated
    // buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return std::string();
    std::string dir(buf.data());
    std::lock_guard<std::mutex> lock(g_tmpMutex);
    // The first call sets up the list, the owner and the exit handler. Doing this under the lock
    // makes sure that the handler is registered once, even with several threads.
    if (!g_tmpDirs) {
        g_tmpDirs = new std::vector<std::string>();
        g_tmpOwner = getpid();
        std::atexit(removeTempDirs);
    }
    g_tmpDirs->push_back(dir);
    return dir;
}

namespace {

// Scrambles the bits so that neighbouring inputs give unrelated results. Unsigned overflow is well
// defined, so the values are the same on each run and platform.
uint32_t mix(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    return v ^ (v >> 16);
}

}  // namespace

Chunk roughChunk(int cx, int cz) {
    // The modulus in the loop below must match the number of entries. No entry is 0, so the
    // columns have no holes.
    static const uint8_t kinds[] = {1, 2, 3, 4, 5, 12, 13, 17, 24, 45, 48, 82};
    Chunk c(cx, cz);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            // The hash uses the column's world position, so chunks differ from each other while
            // the same chunk is the same on each run.
            const uint32_t h = mix(uint32_t((cx * 16 + lx) * 7919 + (cz * 16 + lz) * 104729));
            // Columns are 40 to 69 blocks tall, which puts the highest block at level 68.
            const int top = 40 + int(h % 30);
            for (int y = 0; y < top; ++y) c.set(lx, y, lz, kinds[mix(h + uint32_t(y)) % 12]);
        }
    return c;
}

// Builds a 4 x 4 square of chunks, which all fall into region (0, 0). With inRegion off, the chunk
// files are written straight away and the flush has nothing to do.
std::string roughWorld(const std::string& dir, bool inRegion) {
    World w(dir);
    for (int cx = 0; cx < 4; ++cx)
        for (int cz = 0; cz < 4; ++cz) w.addChunk(roughChunk(cx, cz), inRegion);
    w.flushRegions();
    return w.dir();
}

bool addBiomes(const std::string& world, int fromRegion, int toRegion) {
    const std::string dir = world + "/biomes";
    makeDirs(dir);
    std::vector<uint8_t> map(256 * 256 * 3);
    // One image row takes 768 bytes, so i / 768 is the row number, and it shifts the pattern from
    // row to row.
    for (size_t i = 0; i < map.size(); ++i) map[i] = uint8_t(i * 7 + i / 768);
    if (!tu::writePng(dir + "/grasscolor.png", 256, 256, 2, map)) return false;
    // Inverting makes the second image differ from the first in each byte, so a test can tell
    // which of the two was used.
    for (uint8_t& b : map) b = uint8_t(255 - b);
    if (!tu::writePng(dir + "/foliagecolor.png", 256, 256, 2, map)) return false;
    uint32_t state = 12345;
    // Both ends are included, on both axes: from -1 to 0 gives four files.
    for (int rx = fromRegion; rx <= toRegion; ++rx)
        for (int rz = fromRegion; rz <= toRegion; ++rz) {
            std::vector<uint8_t> cache(524288);
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods. The state carries on from file to file, so their contents differ, yet each
            // run gives the same bytes for the same range.
            for (uint8_t& b : cache) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
            if (!writeFile(dir + "/b." + std::to_string(rx) + "." + std::to_string(rz) + ".biome", cache))
                return false;
        }
    return true;
}

}  // namespace wb
