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
