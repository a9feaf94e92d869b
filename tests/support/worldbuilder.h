// Test world builder: writes NBT documents, gzip chunk files, McRegion
// region files, level.dat and dimension subworlds from chunks described in
// a few lines of test code. Test support only; not part of the program.
//
// Usage:
//   wb::World w(wb::tempDir("night"));          // creates the dir and level.dat
//   wb::Chunk c(-1, 2); c.fill(64, 1);           // stone up to level 63
//   c.set(3, 64, 5, 50); c.setBlockLight(3, 64, 5, 14);
//   w.writeChunkFile(c);                         // dir/1r/2/c.-1.2.dat (gzip)
//   w.addRegionChunk(c); w.flushRegions();       // dir/region/r.-1.0.mcr (zlib)
//   wb::World nether = w.subworld("DIM-1");      // same API, no level.dat
//   wb::AnvilChunk a(0, 0);                      // 256 levels, 12-bit ids
//   a.set(1, 200, 2, 4017); w.addAnvilChunk(a);
//   w.addAnvilChunk(wb::toAnvil(c));             // converted as by Minecraft 1.2
//   w.flushRegions();                            // dir/region/r.RX.RZ.mca beside the .mcr
//   wb::PaletteChunk p(0, 0, wb::PaletteLayout::kRoot, -64, 384);  // blocks by name
//   p.set(1, -60, 2, "minecraft:stone"); w.addPaletteChunk(p);
// Chunk documents also carry LastUpdate, TerrainPopulated, HeightMap and empty
// Entities/TileEntities lists, like the game's; with withLevel false the
// chunk's tags sit directly in the root compound. Region chunks are only
// written by flushRegions(). Directories from tempDir() are removed when the
// test process exits (kept when VORLITH_KEEP_TMP is set).
#ifndef VORLITH_TESTS_WORLDBUILDER_H
#define VORLITH_TESTS_WORLDBUILDER_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wb {

// Builds an NBT byte stream (uncompressed, big-endian).
class NbtWriter {
public:
    // Opens the unnamed root compound.
    NbtWriter();
    void beginCompound(const std::string& name);
    void endCompound();
    // A list: element type id and count; write count unnamed payloads next
    // with the payload* functions (compound elements: payloads then endCompound()).
    void beginList(const std::string& name, uint8_t elementType, int32_t count);
    void byteTag(const std::string& name, int8_t v);
    void shortTag(const std::string& name, int16_t v);
    void intTag(const std::string& name, int32_t v);
    void longTag(const std::string& name, int64_t v);
    void floatTag(const std::string& name, float v);
    void doubleTag(const std::string& name, double v);
    void stringTag(const std::string& name, const std::string& v);
    void byteArrayTag(const std::string& name, const std::vector<uint8_t>& v);
    void intArrayTag(const std::string& name, const std::vector<int32_t>& v);
    void longArrayTag(const std::string& name, const std::vector<int64_t>& v);
    // A list of count compounds: write each one's tags, then endCompound().
    void beginCompoundList(const std::string& name, int32_t count);
    // An empty list the way the game writes one: element type 0 (End), count 0.
    void emptyList(const std::string& name);
    void payloadInt(int32_t v);
    void payloadByte(int8_t v);
    // Raw bytes, for building malformed documents.
    void raw(const std::vector<uint8_t>& bytes);
    // Closes the root compound and returns the document.
    std::vector<uint8_t> finish();
    // The bytes so far, without closing anything.
    const std::vector<uint8_t>& bytes() const { return out_; }

private:
    void header(uint8_t type, const std::string& name);
    std::vector<uint8_t> out_;
};

// One 16 x 128 x 16 chunk. Index of (lx, y, lz): y + 128 * lz + 2048 * lx.
struct Chunk {
    Chunk(int x, int z);
    int x, z;
    std::vector<uint8_t> blocks;      // 32768 bytes
    std::vector<uint8_t> data;        // 16384 bytes (4 bits per block)
    std::vector<uint8_t> blockLight;  // 16384 bytes
    std::vector<uint8_t> skyLight;    // 16384 bytes
    // Which tags the document carries (for damaged chunks).
    bool withLevel = true, withPos = true, withBlocks = true, withData = true;
    bool withBlockLight = true, withSkyLight = true;
    // Stored position; defaults to x, z (set to place a chunk elsewhere).
    int storedX, storedZ;

    void set(int lx, int y, int lz, uint8_t id, uint8_t dataValue = 0);
    uint8_t get(int lx, int y, int lz) const;
    void setBlockLight(int lx, int y, int lz, uint8_t v);
    void setSkyLight(int lx, int y, int lz, uint8_t v);
    // Fills levels 0..top-1 of every column with id (e.g. flat ground).
    void fill(int top, uint8_t id);
    // Sets every nibble of both light arrays.
    void fillLight(uint8_t block, uint8_t sky);
};

// The chunk as an uncompressed NBT document ("Level" compound inside the root).
std::vector<uint8_t> chunkNbt(const Chunk& c);

// One 16-level section of an Anvil chunk as anvilNbt writes it. Every array
// is written when it is not empty, so an emptied one is left out.
struct AnvilSection {
    int y;                            // the Y byte (0-15 in a sound chunk)
    std::vector<uint8_t> blocks;      // 4096: bits 0-7 of the ids, index y*256 + z*16 + x
    std::vector<uint8_t> add;         // 2048: bits 8-11; empty unless some id is above 255
    std::vector<uint8_t> data;        // 2048 each; in every nibble array the even
    std::vector<uint8_t> blockLight;  // index is the low nibble
    std::vector<uint8_t> skyLight;
    std::function<void(NbtWriter&)> extra;  // writes more tags after the arrays (e.g. a wrongly typed one)
};

// One 16 x 256 x 16 chunk of the Anvil format (Minecraft 1.2 to 1.12).
// Index of (lx, y, lz): y * 256 + lz * 16 + lx, so section s is the slice
// [s * 4096, s * 4096 + 4096) of the block array and half that of the
// nibble arrays. Starts as air with block light 0 and sky light 15, which
// is what a section the document leaves out stands for.
struct AnvilChunk {
    AnvilChunk(int x, int z);
    int x, z;
    std::vector<uint16_t> blocks;     // 65536 ids, 0-4095
    std::vector<uint8_t> data;        // 32768 bytes (4 bits per block)
    std::vector<uint8_t> blockLight;  // 32768 bytes
    std::vector<uint8_t> skyLight;    // 32768 bytes
    std::vector<uint8_t> biomes;      // 256, index lz * 16 + lx; 255 = not computed
    // Whether the document has Biomes (worlds converted by 1.2 have none),
    // a Level compound (without it the tags sit in the root), Sections.
    bool withBiomes = true, withLevel = true, withSections = true;
    int dataVersion = 0;  // the root's DataVersion (1.9 on); 0 leaves it out
    // Stored position; defaults to x, z (set to place a chunk elsewhere).
    int storedX, storedZ;
    // Hooks for damaged documents: editSections changes the sections before
    // they are written (a Y outside 0-15, two equal Ys, an array of the wrong
    // length...); extraLevelTags writes more tags at the end of Level (e.g.
    // Sections of the wrong type, with withSections false).
    std::function<void(std::vector<AnvilSection>&)> editSections;
    std::function<void(NbtWriter&)> extraLevelTags;

    // id keeps its low 12 bits.
    void set(int lx, int y, int lz, uint16_t id, uint8_t dataValue = 0);
    uint16_t get(int lx, int y, int lz) const;
    uint8_t getData(int lx, int y, int lz) const;
    uint8_t getBlockLight(int lx, int y, int lz) const;
    uint8_t getSkyLight(int lx, int y, int lz) const;
    void setBlockLight(int lx, int y, int lz, uint8_t v);
    void setSkyLight(int lx, int y, int lz, uint8_t v);
    // Fills levels 0..top-1 of every column with id.
    void fill(int top, uint16_t id);
    // Sets every nibble of both light arrays.
    void fillLight(uint8_t block, uint8_t sky);
};

// The sections anvilNbt writes, lowest first: one for each 16 levels that
// hold a non-air block (the game leaves out sections of air, and with them
// their light), before editSections.
std::vector<AnvilSection> anvilSections(const AnvilChunk& c);
// The chunk as the game writes it: the root holds DataVersion (when set) and
// Level with xPos, zPos, LastUpdate, HeightMap (an int array, index lz * 16 +
// lx: one past the highest non-air block), TerrainPopulated, LightPopulated,
// Sections (a list of compounds: Y, Blocks, Add, Data, BlockLight, SkyLight),
// Biomes, and Entities and TileEntities as empty lists of type End.
std::vector<uint8_t> anvilNbt(const AnvilChunk& c);
// c converted as Minecraft 1.2 converts a McRegion chunk: the same position,
// blocks, data values and light at levels 0-127, air with sky light 15 above,
// and no Biomes.
AnvilChunk toAnvil(const Chunk& c);

// A block state by name, as the block-state formats (Minecraft 1.13 on)
// store it in their palettes.
struct BlockState {
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;  // written in this order
};

// How a block-state chunk is written: Level -> Sections of Palette and
// BlockStates packed as one stream whose indices span longs (1.13 to
// 1.15), the same packed without spanning (1.16, 1.17), or the root's
// sections of block_states and biomes palettes (1.18 on).
enum class PaletteLayout { kSpanning, kAligned, kRoot };

// One section of a block-state chunk as paletteNbt writes it.
struct PaletteSection {
    int y;                           // the Y byte
    std::vector<BlockState> states;  // the palette; empty: no block states (light only)
    std::vector<uint16_t> indices;   // 4096 palette indices, index y * 256 + z * 16 + x
    // Packed indices written in place of those packed from indices (when not
    // empty), and whether to write none at all.
    std::vector<int64_t> data;
    bool withData = true;
    std::vector<uint8_t> blockLight;        // 2048 bytes each; left out when empty
    std::vector<uint8_t> skyLight;          // (the even index is the low nibble)
    std::vector<std::string> biomeNames;    // the biomes palette (root layout); empty: none
    std::vector<uint16_t> biomeIndices;     // 64 indices, index y * 16 + z * 4 + x
    std::function<void(NbtWriter&)> extra;  // writes more tags at the end (e.g. a wrongly typed one)
};

// A chunk of blocks by name, levels lowest .. lowest + levels - 1 (both
// multiples of 16). Index of (lx, y, lz): (y - lowest) * 256 + lz * 16 + lx.
// Starts as air with block light 0 and sky light 15. The sections written
// are those with a block other than air in the Level layouts and every
// section of the levels in the root layout, each with its light; palettes
// list the states in the order their blocks come in the section.
struct PaletteChunk {
    PaletteChunk(int x, int z, PaletteLayout layout, int lowest = 0, int levels = 256);
    int x, z;
    PaletteLayout layout;
    int lowest, levels;
    std::vector<BlockState> states;   // the chunk's states; 0 is air
    std::vector<uint16_t> blocks;     // levels * 256 indices into states
    std::vector<uint8_t> blockLight;  // levels * 256 values 0 .. 15
    std::vector<uint8_t> skyLight;
    // Biomes: numeric ids of columns (index lz * 16 + lx, written as the 256
    // entries before 3-D biomes), or of cells of 4 x 4 x 4 (index
    // ((y - lowest) / 4) * 16 + (lz / 4) * 4 + lx / 4, written as the int
    // array from 3-D biomes on, or per section as names from biomeNames).
    std::vector<int32_t> columnBiomes;
    std::vector<int32_t> cellBiomes;
    std::vector<std::string> biomeNames;  // the root layout's names of cellBiomes' ids
    bool withBiomes = true;
    int dataVersion;     // by layout: 1976 (1.14.4), 2586 (1.16.5), 2975 (1.18.2)
    std::string status;  // "full" (written unless empty)
    int isLightOn = 1;   // written as a byte unless negative
    // Section Ys (world level / 16) whose SkyLight or BlockLight is left out.
    std::vector<int> noSkyLight, noBlockLight;
    // Hooks for damaged or unusual documents: editSections changes the
    // sections before they are written; extraTags writes more tags at the
    // end of the compound that holds the sections.
    std::function<void(std::vector<PaletteSection>&)> editSections;
    std::function<void(NbtWriter&)> extraTags;

    // The index of a state in states, added when new.
    uint16_t state(const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& props = {});
    void set(int lx, int y, int lz, uint16_t stateIndex);
    void set(int lx, int y, int lz, const std::string& name) { set(lx, y, lz, state(name)); }
    uint16_t get(int lx, int y, int lz) const;
    void setLight(int lx, int y, int lz, uint8_t block, uint8_t sky);
};

// The sections paletteNbt writes, lowest first, before editSections.
std::vector<PaletteSection> paletteSections(const PaletteChunk& c);
// The chunk's document: DataVersion, and in Level (root layout: the root)
// xPos, zPos (yPos in the root layout), Status, isLightOn, the sections,
// Biomes (an int array in the Level layouts), empty entity lists.
std::vector<uint8_t> paletteNbt(const PaletteChunk& c);
// c converted to a block-state chunk of the layout as the game converts a
// numeric chunk: every id:data becomes the state 1.13 gives it (an id:data
// it does not list becomes the state of id:0), the light is copied, and the
// column biomes become the layout's: the 256 column ids before 3-D biomes,
// then cells of 4 x 4 x 4 that take the biome of the column at their lowest
// lx and lz, named in the root layout. The blocks keep their world levels
// in lowest .. lowest + levels - 1 (multiples of 16 that hold 0 .. 255);
// the levels c does not have are air with sky light 15.
PaletteChunk toPalette(const AnvilChunk& c, PaletteLayout layout, int lowest = 0, int levels = 256);
// The name the root layout gives a numeric biome id that 1.18 kept
// ("minecraft:plains" for 1); throws for the others.
const std::string& biomeNameOf(int id);

// The indices packed as the layout packs them: bits each, lowest bits
// first, spanning longs or floor(64 / bits) to a long.
std::vector<int64_t> packIndices(const std::vector<uint16_t>& indices, int bits, bool spanning);

// raw compressed by zlib's deflate at level (-1 zlib's default, 0 stored
// blocks) with window bits windowBits: 15 a zlib stream, 31 gzip, -15 raw
// deflate. Empty when zlib fails.
std::vector<uint8_t> deflateBytes(const std::vector<uint8_t>& raw, int windowBits, int level = -1);
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& raw);
std::vector<uint8_t> zlibBytes(const std::vector<uint8_t>& raw);

// v / d and v mod d rounded towards minus infinity (d > 0): the chunk of a
// block column (d 16), the region of a chunk (d 32).
int floorDiv(int v, int d);
int floorMod(int v, int d);
// The entry of chunk (cx, cz) in its region file's table.
int regionIndex(int cx, int cz);

// Writes bytes to a file, creating parent directories. Returns success.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes text to a file the same way. Returns success.
bool writeText(const std::string& path, const std::string& text);
std::vector<uint8_t> readFile(const std::string& path);
void makeDirs(const std::string& path);

// A world directory under construction.
class World {
public:
    // Creates dir (and parents) and writes dir/level.dat.
    explicit World(const std::string& dir);
    const std::string& dir() const { return dir_; }

    // Chunk-file layout: dir/base36(x mod 64)/base36(z mod 64)/c.X.Z.dat, gzip.
    std::string chunkFilePath(int x, int z) const;
    void writeChunkFile(const Chunk& c);

    // Region layout: chunks are collected per region and written by flush().
    // version 1 = gzip, 2 = zlib.
    void addRegionChunk(const Chunk& c, int version = 2);
    // c in either layout: a region chunk as above when inRegion, else a
    // chunk file written now.
    void addChunk(const Chunk& c, bool inRegion);
    // Writes dir/region/r.RX.RZ.mcr for every region that got chunks.
    void flushRegions();
    std::string regionPath(int rx, int rz) const;

    // Anvil layout: collected per region like addRegionChunk and written by
    // flushRegions() as dir/region/r.RX.RZ.mca, beside any .mcr files.
    // version 1 = gzip, 2 = zlib, 3 = uncompressed.
    void addAnvilChunk(const AnvilChunk& c, int version = 2);
    // Any record bytes (see regionRecord, rawRecord) as chunk (cx, cz) of its .mca file.
    void addAnvilRecord(int cx, int cz, std::vector<uint8_t> record);
    // A block-state chunk, zlib-compressed, into the same .mca files.
    void addPaletteChunk(const PaletteChunk& c);
    std::string anvilRegionPath(int rx, int rz) const;

    // A subworld (e.g. "DIM-1", "DIM1") sharing this builder's API; no level.dat.
    World subworld(const std::string& name) const;

private:
    struct Pending {
        int rx, rz;
        bool anvil;
        std::vector<std::pair<int, std::vector<uint8_t>>> records;  // (table index, record bytes)
    };
    World(const std::string& dir, bool levelDat);
    void addRecord(int cx, int cz, bool anvil, std::vector<uint8_t> record);
    std::string dir_;
    std::vector<Pending> pending_;
};

// A region file from explicit records: entry index -> record bytes
// (4-byte length, version byte, compressed data); records start at sector 2
// and each takes whole 4096-byte sectors.
std::vector<uint8_t> regionBytes(const std::vector<std::pair<int, std::vector<uint8_t>>>& records);
// One record: length L = payload + 1, version byte, payload.
std::vector<uint8_t> regionRecord(const std::vector<uint8_t>& compressed, int version);
// A version 2 (zlib) record of the document doc, or of the chunk's document.
std::vector<uint8_t> zlibRecord(const std::vector<uint8_t>& doc);
std::vector<uint8_t> zlibRecord(const Chunk& c);
// A record that states length (right or wrong) and version, then payload.
std::vector<uint8_t> rawRecord(uint32_t length, uint8_t version, const std::vector<uint8_t>& payload);
// Points entry index of a region file's offset table at sector, keeping the
// entry's sector count. Needs the whole table in file.
void setSector(std::vector<uint8_t>& file, int index, uint32_t sector);
// A chunk document of exactly size bytes: chunk (x, z) of stone plus a
// padding array in the root compound. Needs size above that of no padding.
std::vector<uint8_t> paddedChunkDocument(int x, int z, size_t size);

// A fresh empty directory under the system temp directory.
std::string tempDir(const std::string& tag);

// Chunk (cx, cz) of uneven ground (levels 40 to 69) of many block kinds, the
// same for the same chunk: its pictures do not compress to almost nothing,
// so they fill a small disk or a file-size limit, and small budgets cut
// them into several pieces.
Chunk roughChunk(int cx, int cz);
// A world in dir of the 4 x 4 rough chunks 0..3 along both axes, in region
// files when inRegion, else in chunk files: -mem 1 draws it in several
// pieces. Returns its directory.
std::string roughWorld(const std::string& dir, bool inRegion);

// Writes world/biomes: grass and foliage colour maps of many colours, and a
// biome cache with a pseudo-random biome per block column for the regions
// fromRegion..toRegion along both axes; the same files on every call.
// Returns success.
bool addBiomes(const std::string& world, int fromRegion, int toRegion);

}  // namespace wb

#endif
