// What each fuzz target does with one input. The fuzz programs call these
// from LLVMFuzzerTestOneInput; the regression test of the normal suite runs
// the inputs kept in tests/fuzz/regressions/ through the same functions.
// Every function checks what must hold for any input and aborts when it
// does not; the sanitizers catch the rest.
#ifndef VORLITH_FUZZ_TARGETS_H
#define VORLITH_FUZZ_TARGETS_H

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "colors/biome_colors.h"
#include "colors/block_appearances.h"
#include "colors/colors.h"
#include "colors/extractcolors.h"
#include "colors/pngreader.h"
#include "colors/texture_pack.h"
#include "fuzz_common.h"
#include "nbt_walk.h"
#include "world/area_loader.h"
#include "world/inflate.h"
#include "world/lz4_stream.h"
#include "world/nbt.h"
#include "world/palette_chunk.h"
#include "zlibref.h"

namespace fz {

// nbt_memory: the input parsed in place and as a private copy, walked and
// looked up. Returns whether the in-place parse succeeded.
inline bool runNbtMemory(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return false;
    // An exact-size copy, so that any read past the input is caught.
    std::vector<unsigned char> bytes(data, data + size);
    unsigned char* p = size > 0 ? bytes.data() : nullptr;
    volatile unsigned sink = 0;
    bool inPlaceOk = false;
    {
        NbtDocument doc(p, unsigned(size), true, inPlaceOk);
        if (doc.buffer != nullptr) abort();  // in place: no private copy
        sink = sink + checkDocument(doc, inPlaceOk);
    }
    {
        bool ok = false;
        NbtDocument doc(p, unsigned(size), false, ok);
        if (ok != inPlaceOk) abort();  // the copy parses like the original
        sink = sink + checkDocument(doc, ok);
    }
    // The parser only reads its source.
    if (size > 0 && memcmp(bytes.data(), data, size) != 0) abort();
    (void)sink;
    return inPlaceOk;
}

// nbt_file: the input written gzip-compressed and as it is (the gzip reader
// passes plain files through), each loaded as a document, walked and looked
// up. Returns whether the compressed file loaded.
inline bool runNbtFile(const uint8_t* data, size_t size) {
    static const std::string dir = scratchDir("nbt_file");
    static const std::string gzPath = dir + "/doc.dat", rawPath = dir + "/raw.dat";
    volatile unsigned sink = 0;
    const std::vector<uint8_t> gz = gzipFast(data, size);
    writeOrDie(gzPath, gz.data(), gz.size());
    writeOrDie(rawPath, data, size);
    bool gzOk = false;
    for (const std::string* path : {&gzPath, &rawPath}) {
        bool ok = false;
        NbtDocument doc(path->c_str(), ok);
        if (doc.filename != *path) abort();
        if (path == &gzPath) {
            gzOk = ok;
            // The document holds the whole decompressed file.
            if (ok && doc.size != size) abort();
        }
        sink = sink + checkDocument(doc, ok);
    }
    (void)sink;
    return gzOk;
}

// region: the input (after the setting bytes, see applySettings), with its
// record checksums fixed, becomes region/r.0.0.mcr of a scratch world,
// loaded through loadTerrain in the region layout. Returns the number of
// chunks loaded, -1 for an input too short to hold the settings.
inline int runRegion(const uint8_t* data, size_t size) {
    static const std::string world = scratchDir("region");
    static const std::string file = world + "/region/r.0.0.mcr";
    static const bool made = (wb::makeDirs(world + "/region"), true);
    (void)made;
    if (size < kSettingBytes) return -1;
    std::vector<uint8_t> region(data + kSettingBytes, data + size);
    fixRegionChecksums(region);
    writeOrDie(file, region.data(), region.size());
    applySettings(data[0], data[1]);
    g_Pass.regionFormat = 1;
    int loaded = -1;
    if (!tu::loadTerrain(world.c_str(), loaded)) abort();
    // One count per accepted record; a region file has at most 1024.
    if (loaded < 0 || loaded > 1024) abort();
    checkTerrain(usedLightBytes());
    return loaded;
}

// anvil_chunk: the input after kAnvilSettingBytes (see applyAnvilSettings)
// is the NBT document of chunk (0, 0) of an Anvil world: the record of its
// entry in region/r.0.0.mca, stored as it is (compression type 3, so that
// every mutation reaches the decoder) or zlib-compressed, loaded through
// loadTerrain. Returns the number of chunks loaded, -1 for an input too
// short to hold the settings.
inline int runAnvilChunk(const uint8_t* data, size_t size) {
    static const std::string world = scratchDir("anvil_chunk");
    static const std::string file = world + "/region/r.0.0.mca";
    static const bool made = (wb::makeDirs(world + "/region"), true);
    (void)made;
    if (size < kAnvilSettingBytes) return -1;
    const std::vector<uint8_t> doc(data + kAnvilSettingBytes, data + size);
    const bool zlib = (data[2] >> 1) & 1;
    const std::vector<uint8_t> record =
        zlib ? wb::regionRecord(wb::zlibBytes(doc), 2) : wb::regionRecord(doc, 3);
    const std::vector<uint8_t> region = wb::regionBytes({{0, record}});
    writeOrDie(file, region.data(), region.size());
    applyAnvilSettings(data[0], data[1], data[2]);
    forgetUnreadChunks();
    int loaded = -1;
    if (!tu::loadTerrain(world.c_str(), loaded)) abort();
    if (loaded < 0 || loaded > 1) abort();  // the file has one record
    checkTerrain(usedLightBytes());
    if (g_Settings.useBiomes) checkRegion(g_BiomeMap, uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ * 2);
    // Blocks left out: at most every block of the one chunk of the map, of
    // ids that have no colour (12 bits), the first of them inside the chunk.
    const UnknownBlockTally u = unknownBlocks();
    if (u.blocks > 65536 || u.kinds > u.blocks || (u.blocks > 0 && u.kinds == 0)) abort();
    if (u.blocks > 0) {
        const int firstId = u.first.compare(0, 3, "id ") == 0 ? atoi(u.first.c_str() + 3) : 0;
        if (firstId == 0 || firstId > 4095) abort();
        if (u.x < 0 || u.x > 15 || u.z < 0 || u.z > 15 || u.y < 0 || u.y > 255) abort();
    }
    return loaded;
}

// The block table of the palette_chunk target: cell values 1 .. 9 by the
// name's length and its first property, none for "mod:" names, air for air.
inline uint16_t fuzzCell(std::string_view name, const StateProperty* props, size_t count) {
    if (name == "minecraft:air") return kCellResolved;
    if (name.substr(0, 4) == "mod:") return kCellResolved | kCellUnknown;
    const size_t extra = count > 0 ? props[0].key.size() + props[0].value.size() : 0;
    return uint16_t(kCellResolved | (1 + (name.size() + extra) % 9));
}
inline int fuzzBiome(std::string_view name) {
    return name.size() % 3 == 0 ? -1 : int(name.size() * 37 % 300);
}

// Number of input bytes the palette_chunk target takes as settings.
constexpr size_t kPaletteSettingBytes = 2;

// palette_chunk: the input after kPaletteSettingBytes is the NBT document
// of a block-state chunk, decoded by readPaletteChunk into one scratch for
// the whole run (as a worker keeps its own). Setting bytes:
//   a: bits 0-1 the range (0 .. 255, -64 .. 319, 0 .. 127, -2048 .. 2047),
//      2 block light, 3 sky light, 4 biomes
//   b: the drawn levels from 17 * (low 4 bits), up to 15 * (high 4 bits)
//      below the top; the terrain stores half of them
// Returns the outcome (0 drawn, 1 unfinished, 2 damaged), -1 for an input
// too short or one that does not parse.
inline int runPaletteChunk(const uint8_t* data, size_t size) {
    static PaletteScratch* const scratch = new PaletteScratch;
    if (size < kPaletteSettingBytes || size - kPaletteSettingBytes > 0xFFFFFFFFu) return -1;
    std::vector<uint8_t> bytes(data + kPaletteSettingBytes, data + size);
    bool ok = false;
    NbtDocument doc(bytes.empty() ? nullptr : bytes.data(), unsigned(bytes.size()), true, ok);
    if (!ok) return -1;
    const uint8_t a = data[0], b = data[1];
    static const LevelRange kRanges[] = {{0, 256}, {-64, 384}, {0, 128}, {-2048, 4096}};
    PaletteRequest r;
    r.range = kRanges[a & 3];
    r.from = std::min(r.range.count - 1, 17u * (b & 15));
    r.count = std::max<int64_t>(1, int64_t(r.range.count) - r.from - 15 * (b >> 4));
    r.stored = (r.count + 1) / 2;
    r.blockLight = (a >> 2) & 1;
    r.skyLight = (a >> 3) & 1;
    r.biomes = (a >> 4) & 1;
    const ChunkLevels levels = chunkLevels(doc.root());
    if (levels.end < levels.lowest || levels.lowest % 16 != 0 || levels.end % 16 != 0) abort();
    ChunkArrays c{};
    UnknownBlocks u;
    const PaletteResult result =
        readPaletteChunk(doc.root(), r, BlockStateLookup{fuzzCell, fuzzBiome}, *scratch, c, u);
    if (result.outcome != ChunkOutcome::kDrawn) {
        if (u.count != 0 || !u.names.empty()) abort();
        return result.outcome == ChunkOutcome::kUnfinished ? 1 : 2;
    }
    if (levels.layout != ChunkLayout::kLevelPalette && levels.layout != ChunkLayout::kRootPalette) abort();
    if (c.levels != r.range.count || c.top > c.levels || c.top % 16 != 0) abort();
    if (c.blocks != scratch->cells.data() || c.data != nullptr) abort();
    const bool light = !result.lightless;
    if ((c.blockLight != nullptr) != (light && r.blockLight) ||
        (c.skyLight != nullptr) != (light && r.skyLight))
        abort();
    if (c.biomes != nullptr && (!r.biomes || c.biomes != scratch->biomes)) abort();
    // The levels every column holds: the drawn ones below the top of the blocks.
    const uint32_t end = std::min(c.top, r.from + r.count);
    for (uint32_t col = 0; col < 256; ++col)
        for (uint32_t y = r.from; y < end; ++y)
            if (c.blocks[col * c.levels + y] > 9) abort();
    if (c.blockLight != nullptr) checkRegion(c.blockLight, uint64_t(c.levels) * 128);
    if (c.skyLight != nullptr) checkRegion(c.skyLight, uint64_t(c.levels) * 128);
    // Unknown blocks: at most every block of the range, of names met, the
    // first of them inside the chunk and the range.
    if (u.count > uint64_t(c.levels) * 256 || (u.count > 0) != !u.names.empty() || !u.ids.empty()) abort();
    if (u.count > 0 &&
        (u.x < 0 || u.x > 15 || u.z < 0 || u.z > 15 || u.y < r.range.lowest || u.y >= r.range.end()))
        abort();
    return 0;
}

// chunk_file: the input (after the setting bytes) written gzip-compressed,
// and then as it is, as the chunk file of chunk (0, 0) of a scratch world,
// each loaded through loadTerrain in the chunk layout. Returns the number of
// the two loads that got the chunk, -1 for an input too short.
inline int runChunkFile(const uint8_t* data, size_t size) {
    static const std::string world = scratchDir("chunk_file");
    static const std::string file = world + "/0/0/c.0.0.dat";
    static const bool made = (wb::makeDirs(world + "/0/0"), true);
    (void)made;
    if (size < kSettingBytes) return -1;
    const uint8_t* doc = data + kSettingBytes;
    const size_t docSize = size - kSettingBytes;
    const std::vector<uint8_t> gz = gzipFast(doc, docSize);
    int total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            writeOrDie(file, gz.data(), gz.size());
        else
            writeOrDie(file, doc, docSize);
        applySettings(data[0], data[1]);
        g_Pass.regionFormat = 0;
        int loaded = -1;
        if (!tu::loadTerrain(world.c_str(), loaded)) abort();
        if (loaded < 0 || loaded > 1) abort();  // the world has one chunk file
        checkTerrain(usedLightBytes());
        total += loaded;
    }
    return total;
}

// What inflate makes of one outcome of the libdeflate path (ok, bytes[0, n))
// against zlib's (ref): 1 when both accept and give the same bytes, 0 when
// both refuse; 2 when only zlib refuses and its message says the stream is
// one of those libdeflate accepts (world/inflate.h), zlib's output then
// beginning libdeflate's. Aborts on any other difference.
inline int judgeInflate(bool ok, const uint8_t* bytes, size_t n, const zref::Result& ref) {
    if (ok == ref.ok) {
        if (ok && (n != ref.bytes.size() || (n > 0 && memcmp(bytes, ref.bytes.data(), n) != 0))) abort();
        return ok ? 1 : 0;
    }
    if (!ok || !zref::refusedByZlibOnly(ref.error)) abort();
    if (ref.bytes.size() > n ||
        (!ref.bytes.empty() && memcmp(bytes, ref.bytes.data(), ref.bytes.size()) != 0))
        abort();
    return 2;
}

// inflate, records: one inflater for the whole run (as a worker keeps its
// own), writing nothing past the buffer of capacity bytes.
inline int inflateRecordBoth(const std::vector<uint8_t>& in, size_t capacity) {
    constexpr size_t kGuard = 16;
    static compressed::RecordInflater inflater;
    static std::vector<uint8_t> out(1024000 + kGuard);
    memset(out.data() + capacity, 0xA5, kGuard);
    size_t produced = 0;
    const bool ok = inflater.inflate(in.data(), in.size(), out.data(), capacity, produced);
    for (size_t k = 0; k < kGuard; ++k)
        if (out[capacity + k] != 0xA5) abort();
    if (ok && produced > capacity) abort();
    return judgeInflate(ok, out.data(), produced, zref::inflateRecord(in.data(), in.size(), capacity));
}

// inflate, files: readFile on the bytes as a file against zlib's gzip reader.
inline int inflateFileBoth(const std::vector<uint8_t>& in, size_t limit) {
    static const std::string path = scratchDir("inflate") + "/file.dat";
    writeOrDie(path, in.data(), in.size());
    compressed::Bytes read;
    const compressed::FileRead r = compressed::readFile(path.c_str(), read, limit);
    if (r == compressed::FileRead::kAbsent) abort();  // the file was just written
    const bool ok = r == compressed::FileRead::kRead;
    if (!ok && read.size != 0) abort();
    return judgeInflate(ok, read.data.get(), read.size, zref::readGzipFile(path, limit));
}

// inflate: the loader's libdeflate path against zlib alone. The first byte
// says what the rest is:
//   bit 0     a region record (0) or a whole chunk or NBT file (1)
//   bit 1     checksums repaired first (fixRecordChecksums, fixGzipFileChecksums),
//   bit 2     from libdeflate's output rather than zlib's
//   bits 3-5  the record's output buffer or the file's limit, from the tables below
// Returns judgeInflate's verdict, -1 for an empty input.
inline int runInflate(const uint8_t* data, size_t size) {
    static const size_t kBuffers[8] = {1024000, 0, 1, 100, 1000, 10000, 100000, 1024000};
    static const size_t kLimits[8] = {compressed::kFileLimit, 1, 2, 100, 1000, 10000, 100000, 1000000};
    if (size < 1) return -1;
    const uint8_t mode = data[0];
    const bool fix = (mode & 2) != 0, fast = (mode & 4) != 0;
    const size_t which = (mode >> 3) & 7;
    std::vector<uint8_t> in(data + 1, data + size);
    if ((mode & 1) == 0) {
        if (fix) fixRecordChecksums(in.data(), in.size(), fast);
        return inflateRecordBoth(in, kBuffers[which]);
    }
    if (fix) fixGzipFileChecksums(in, fast);
    return inflateFileBoth(in, kLimits[which]);
}

// lz4_stream, one decode: into a buffer of capacity bytes and nothing past it.
inline compressed::Lz4Stream lz4DecodeInto(const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                                           size_t capacity, size_t& produced) {
    constexpr size_t kGuard = 16;
    out.resize(std::max(out.size(), capacity + kGuard));
    memset(out.data() + capacity, 0xA5, kGuard);
    const compressed::Lz4Stream r =
        compressed::decodeLz4Stream(in.data(), in.size(), out.data(), capacity, produced);
    for (size_t k = 0; k < kGuard; ++k)
        if (out[capacity + k] != 0xA5) abort();
    if (r == compressed::Lz4Stream::kDecoded && produced > capacity) abort();
    return r;
}

// lz4_stream: the input after its first byte as an LZ4 block stream. The
// first byte says:
//   bit 0     block checksums repaired first (fixLz4Checksums)
//   bits 1-3  the output buffer, from the table below
// A stream that decodes decodes again into a buffer of exactly its size, to
// the same bytes, and fails as too large in one a byte smaller. Returns the
// decoder's result, -1 for an empty input.
inline int runLz4Stream(const uint8_t* data, size_t size) {
    static const size_t kBuffers[8] = {16u << 20, 0, 1, 21, 1024, 65536, 100000, 1u << 20};
    static std::vector<uint8_t> out, again;
    if (size < 1) return -1;
    // An exact-size copy, so that any read past the input is caught.
    std::vector<uint8_t> in(data + 1, data + size);
    if (data[0] & 1) fixLz4Checksums(in);
    size_t produced = 0;
    const compressed::Lz4Stream r = lz4DecodeInto(in, out, kBuffers[(data[0] >> 1) & 7], produced);
    if (r != compressed::Lz4Stream::kDecoded) return int(r);
    size_t exact = 0;
    if (lz4DecodeInto(in, again, produced, exact) != compressed::Lz4Stream::kDecoded || exact != produced ||
        (produced > 0 && memcmp(out.data(), again.data(), produced) != 0))
        abort();
    if (produced > 0 && lz4DecodeInto(in, again, produced - 1, exact) != compressed::Lz4Stream::kTooLarge)
        abort();
    return int(r);
}

// colors_file: the input as a colours file loaded over the default table.
// Returns the number of entries that changed.
inline int runColorsFile(const uint8_t* data, size_t size) {
    static const std::string path = scratchDir("colors_file") + "/colors.txt";
    static uint8_t defaults[256][8];
    static const bool saved = (loadColors(), memcpy(defaults, colors, sizeof(colors)), true);
    (void)saved;
    writeOrDie(path, data, size);
    loadColors();
    if (!loadColorsFromFile(path.c_str())) abort();
    // Air is never taken from the file and the two unused bytes stay zero
    // (the brightness may be given: ID:DATA lines take a sixth value).
    if (memcmp(colors[0], defaults[0], 8) != 0) abort();
    int changed = 0;
    for (int id = 1; id < 256; ++id) {
        const uint8_t* c = colors[id];
        if (memcmp(c, defaults[id], 8) == 0) continue;
        ++changed;
        if (c[6] != 0 || c[7] != 0) abort();
    }
    return changed;
}

// png: the input, with its chunk CRCs fixed, as a picture read by PngReader,
// as a texture atlas (extractColors) and as both biome colour maps
// (loadBiomeColors).
struct PngOutcome {
    bool read = false, atlas = false, biome = false;
};
inline PngOutcome runPng(const uint8_t* data, size_t size) {
    static const std::string dir = scratchDir("png");
    static const std::string picture = dir + "/grasscolor.png";
    // One file under both names.
    static const bool linked = symlink("grasscolor.png", (dir + "/foliagecolor.png").c_str()) == 0;
    if (!linked) abort();
    std::vector<uint8_t> bytes(data, data + size);
    fixPngCrcs(bytes);
    writeOrDie(picture, bytes.data(), bytes.size());
    PngOutcome out;
    {
        PngReader png(picture.c_str());
        out.read = png.imageData != nullptr;
        if (!out.read) {
            if (png.width != 0 || png.height != 0 || png.format != PngFormat::kOther) abort();
        } else {
            if (png.width <= 0 || png.height <= 0) abort();
            // What the users read: width * bytesPerPixel bytes per row.
            checkRegion(png.imageData.get(), uint64_t(png.width) * png.height * png.bytesPerPixel);
        }
    }
    tu::resetGlobals();
    out.atlas = extractColors(picture.c_str());
    out.biome = loadBiomeColors(dir.c_str());
    if (out.biome) {
        if (g_Grasscolor == nullptr || g_Leafcolor == nullptr || g_TallGrasscolor == nullptr) abort();
        checkRegion(g_Grasscolor, uint64_t(65536) * g_GrasscolorDepth);
        checkRegion(g_TallGrasscolor, uint64_t(65536) * g_GrasscolorDepth);
        checkRegion(g_Leafcolor, uint64_t(65536) * g_FoliageDepth);
    }
    return out;
}

// Sets the checksums of the zip's stored entries to those of their bytes,
// in their local headers and in the central directory, so that changed
// bytes reach the PNG decoder instead of failing the zip's check.
inline void fixStoredCrcs(std::vector<uint8_t>& z) {
    const auto u16 = [&](size_t at) { return uint32_t(z[at]) | uint32_t(z[at + 1]) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) z[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::vector<std::pair<uint32_t, uint32_t>> fixed;  // local header offset, checksum
    for (size_t at = 0; at + 30 <= z.size() && u32(at) == 0x04034b50;) {
        const size_t data = at + 30 + u16(at + 26) + u16(at + 28);
        const uint32_t size = u32(at + 18);
        if (data + size > z.size()) break;
        if (u16(at + 8) == 0 && size == u32(at + 22)) {
            const uint32_t crc = uint32_t(crc32(0, z.data() + data, uInt(size)));
            put(at + 14, crc);
            fixed.emplace_back(uint32_t(at), crc);
        }
        at = data + size;
    }
    for (size_t at = 0; at + 46 <= z.size(); ++at)
        if (u32(at) == 0x02014b50)
            for (const auto& f : fixed)
                if (u32(at + 42) == f.first) put(at + 16, f.second);
}

// texture_zip: the input, its stored entries' checksums fixed, as the
// game's jar or a resource pack: its block textures (applyTexturePack) and
// its biome colour maps (loadBiomeColors).
struct TextureZipOutcome {
    bool read = false, biome = false;
};
inline TextureZipOutcome runTextureZip(const uint8_t* data, size_t size) {
    static const std::string path = scratchDir("texture_zip") + "/pack.zip";
    std::vector<uint8_t> bytes(data, data + size);
    fixStoredCrcs(bytes);
    writeOrDie(path, bytes.data(), bytes.size());
    tu::resetGlobals();
    TextureZipOutcome out;
    out.read = applyTexturePack(path.c_str());
    if (g_AppearanceColors.size() != kAppearanceCount) abort();
    for (int id = 0; id < 256; ++id)
        if (colors[id][6] != 0 || colors[id][7] != 0) abort();
    out.biome = loadBiomeColors(path.c_str());
    if (out.biome) {
        if (g_GrasscolorDepth != 4 || g_FoliageDepth != 4) abort();
        checkRegion(g_Grasscolor, uint64_t(65536) * 4);
        checkRegion(g_TallGrasscolor, uint64_t(65536) * 4);
        checkRegion(g_Leafcolor, uint64_t(65536) * 4);
    }
    return out;
}

// cli: the input split at NUL bytes into the arguments after the program
// name, parsed into the global settings. Returns parseCommandLine's result.
inline int runCli(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"vorlith"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    if (size > 0) args.push_back(current);
    if (args.size() > 4096) return -2;
    // Each argument in its own exact-size buffer, like argv.
    std::vector<std::vector<char>> store;
    std::vector<char*> argv;
    for (const std::string& a : args) {
        store.emplace_back(a.begin(), a.end());
        store.back().push_back('\0');
    }
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);

    tu::resetGlobals();
    Settings& cl = g_Settings;
    const int rc = parseCommandLine(int(args.size()), argv.data(), cl);
    if (rc != -1 && rc != 0 && rc != 1) abort();
    if (cl.markers.size() > size_t(kMaxMarkers)) abort();
    for (const Marker& m : cl.markers) {
        if (m.offsetX < 0 || m.offsetX > 15 || m.offsetZ < 0 || m.offsetZ > 15) abort();
    }
    if (g_Settings.orientation < North || g_Settings.orientation > West) abort();
    if (g_Settings.offsetY != 2 && g_Settings.offsetY != 3) abort();
    // Every string the parse hands out points into argv.
    auto inArgv = [&](const char* p) {
        if (p == nullptr) return true;
        for (char* a : argv)
            if (a == p) return true;
        return false;
    };
    if (!inArgv(cl.worldPath) || !inArgv(cl.colorsFile) || !inArgv(cl.infoFile) ||
        !inArgv(cl.biomeColorsDir) || !inArgv(g_Settings.tilePath))
        abort();
    for (const char* t : cl.textureFiles)
        if (t == nullptr || !inArgv(t)) abort();
    if (cl.outputFile == nullptr || (strcmp(cl.outputFile, "output.png") != 0 && !inArgv(cl.outputFile)))
        abort();
    return rc;
}

}  // namespace fz

#endif
