// Writes the seed corpora of the fuzz targets: seedgen OUTDIR creates
// OUTDIR/<target>/ with a few valid inputs per target, made with the test
// world builder and the program's own colour dump.
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "colors/colors.h"
#include "colors/texture_pack.h"
#include "record_writer.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main before the first seed function runs. File paths are built as this value, a
// slash, the target and the seed name, so a relative OUTDIR is used as given.
std::string outDir;
// Counts the files for the closing message. seed() raises it itself, while colorsSeeds and
// pngSeeds do so by hand for files that other helpers write.
int written = 0;

// Ends the program with status 1 at the first file that cannot be written, so the final count is
// printed only for a complete corpus. Names are told apart only by target, so they have to differ
// within one target.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string path = outDir + "/" + target + "/" + name;
    if (!wb::writeFile(path, bytes)) {
        fprintf(stderr, "seedgen: cannot write %s\n", path.c_str());
        exit(1);
    }
    ++written;
}

// Puts the two run settings in front of the payload, in the order applySettings takes them: a
// holds the switches, b the level range.
Bytes withSettings(uint8_t a, uint8_t b, const Bytes& rest) {
    Bytes out{a, b};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A chunk with something of everything the decoder treats specially: ground,
// ids rewritten by their data values, torches, lava, light in both arrays.
wb::Chunk makeChunk(int x, int z, int variant) {
    wb::Chunk c(x, z);
    // The layer of id 2 lies at y = 60 + variant and the special blocks stand one level above it,
    // so variant 3 puts them at 63 and 64. The torch at y = 30 stays where it is in every variant.
    c.fill(60 + variant, 1);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) c.set(lx, 60 + variant, lz, 2);
    c.set(1, 61 + variant, 1, 35, 14);  // red wool
    c.set(2, 61 + variant, 2, 17, 2);   // birch log
    c.set(3, 61 + variant, 3, 18, 6);   // leaves
    c.set(4, 61 + variant, 4, 44, 3);   // half step
    c.set(5, 61 + variant, 5, 43, 2);   // double step
    c.set(8, 30, 8, 50);                // a torch in a cave
    c.set(8, 29, 8, 0);
    c.set(9, 61 + variant, 9, 50);                                           // and one on the ground
    for (int y = 110; y < 128; ++y) c.set(12, y, 12, y % 3 == 0 ? 10 : 87);  // a ceiling
    // The general light comes first, because the single values for the torch cell at (8, 30, 8)
    // have to replace it there. The mask keeps the level within the 0 to 15 that four bits hold.
    c.fillLight(variant & 15, 15);
    c.setBlockLight(8, 30, 8, 14);
    c.setSkyLight(8, 30, 8, 0);
    return c;
}

// Holds each of the ten payload types that walkTag accepts at least once, plus nested compounds
// and an empty list.
Bytes smallDocument() {
    wb::NbtWriter w;
    w.byteTag("b", -3);
    w.shortTag("s", 300);
    w.intTag("i", -70000);
    // This is 2^32 + 2, so a reader that kept only the low 32 bits would return 2. In the same way
    // -70000 does not fit in 16 bits and 300 does not fit in one byte.
    w.longTag("l", 4294967298LL);
    w.floatTag("f", 1.5f);
    w.doubleTag("d", -2.25);
    w.stringTag("name", "seed");
    w.byteArrayTag("bytes", {1, 2, 3, 4});
    w.beginList("ints", 3, 3);
    w.payloadInt(1);
    w.payloadInt(2);
    w.payloadInt(3);
    // Elements of a list carry neither type nor name, so nothing opens each compound here. Its
    // fields follow directly and endCompound closes it, once for each of the two announced
    // elements.
    w.beginList("compounds", 10, 2);
    w.intTag("a", 1);
    w.endCompound();
    w.stringTag("b", "x");
    w.endCompound();
    w.beginList("empty", 1, 0);
    w.beginCompound("Level");
    w.intTag("xPos", 0);
    w.intTag("zPos", 0);
    // Deliberately short: 16 x 16 columns of 128 levels would need 32768 bytes, not 64.
    w.byteArrayTag("Blocks", Bytes(64, 1));
    w.beginCompound("inner");
    w.shortTag("deep", 1);
    w.endCompound();
    w.endCompound();
    return w.finish();
}

// An Anvil chunk with what its decoder treats specially besides the
// McRegion blocks: ids of 12 bits (Add), data values McRegion does not
// have, blocks above level 127, sections left out between others, biomes.
wb::AnvilChunk makeAnvilChunk(int x, int z, int variant) {
    wb::AnvilChunk c = wb::toAnvil(makeChunk(x, z, variant));
    c.withBiomes = true;
    for (int i = 0; i < 256; ++i) c.biomes[size_t(i)] = uint8_t(i % 7 == 0 ? 255 : (i * 3) % 168);
    c.set(1, 62 + variant, 1, 1, 5);     // polished andesite
    c.set(2, 62 + variant, 2, 162, 1);   // dark oak log
    c.set(3, 62 + variant, 3, 44, 8);    // a top slab
    c.set(4, 62 + variant, 4, 251, 14);  // red concrete
    c.set(5, 62 + variant, 5, 4017, 3);  // a mod block
    c.set(6, 62 + variant, 6, 300);      // an id whose low byte is a half step
    for (int y = 150; y < 200; ++y) c.set(7, y, 7, y % 2 ? 1 : 35);
    c.set(8, 255, 8, 89);
    c.setBlockLight(8, 254, 8, 15);
    return c;
}

// A document of the tags the Anvil and later formats added: int and long
// arrays (empty too), lists of them, and empty lists of element type End,
// at the root and in compounds of lists.
Bytes newTagsDocument() {
    wb::NbtWriter w;
    w.intArrayTag("HeightMap", {64, -1, 0x7FFFFFFF, int32_t(0x80000000u)});
    w.intArrayTag("noInts", {});
    w.longArrayTag("BlockStates", {1, -2, 0x123456789ABCDEF0LL});
    w.longArrayTag("noLongs", {});
    w.emptyList("Entities");
    w.beginList("intArrays", 11, 2);
    w.payloadInt(2);
    w.payloadInt(7);
    w.payloadInt(-8);
    w.payloadInt(0);
    w.beginList("longArrays", 12, 1);
    w.payloadInt(1);
    w.raw(Bytes(8, 0xA5));
    w.beginCompoundList("Sections", 2);
    w.byteTag("Y", 0);
    w.emptyList("Palette");
    w.longArrayTag("BlockStates", std::vector<int64_t>(4, 0x1111));
    w.endCompound();
    w.byteTag("Y", 1);
    w.intArrayTag("Biomes", std::vector<int32_t>(16, 1));
    w.endCompound();
    w.beginList("lists", 9, 2);
    w.raw({0, 0, 0, 0, 0});                            // an empty list of type End
    w.raw({11, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 42});  // a list of one int array
    return w.finish();
}

void nbtSeeds(const std::string& target) {
    seed(target, "chunk", wb::chunkNbt(makeChunk(0, 0, 0)));
    seed(target, "anvil-chunk", wb::anvilNbt(makeAnvilChunk(0, 0, 0)));
    seed(target, "new-tags", newTagsDocument());
    wb::Chunk bare(3, -2);
    bare.withLevel = false;
    bare.withSkyLight = false;
    seed(target, "chunk-nolevel", wb::chunkNbt(bare));
    seed(target, "small", smallDocument());
    seed(target, "empty", wb::NbtWriter().finish());
}

// zlib stream of stored blocks (compression level 0).
Bytes storedZlib(const Bytes& raw) {
    // n goes in as the room available, which compressBound makes large enough for the worst case,
    // and comes back as the real length. The buffer must be cut to it afterwards, or unused bytes
    // would follow the stream.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, raw.data(), uLong(raw.size()), 0) != Z_OK) {
        fprintf(stderr, "seedgen: compression failed\n");
        exit(1);
    }
    out.resize(n);
    return out;
}

void regionSeeds() {
    // Chunks inside the area in both compressions, and one outside it.
    const wb::Chunk c00 = makeChunk(0, 0, 0), c10 = makeChunk(1, 0, 1), c01 = makeChunk(0, 1, 2);
    const wb::Chunk far = makeChunk(5, 5, 3);
    // The keys are slots of the location table, x + 32 * z: chunk (0, 1) takes slot 32 and chunk
    // (5, 5) slot 165. The number after each stream names its compression, 1 for gzip and 2 for
    // zlib, and has to match the function that packed it.
    const Bytes region = wb::regionBytes({
        {0, wb::regionRecord(wb::zlibBytes(wb::chunkNbt(c00)), 2)},
        {1, wb::regionRecord(wb::gzipBytes(wb::chunkNbt(c10)), 1)},
        {32, wb::regionRecord(wb::zlibBytes(wb::chunkNbt(c01)), 2)},
        {5 + 32 * 5, wb::regionRecord(wb::zlibBytes(wb::chunkNbt(far)), 2)},
    });
    // Settings: plain; East at night; South with sky light and a level
    // range; West cave map; nether with a marker; server nether with caves blended.
    const uint8_t settings[][2] = {{0x00, 0x00}, {0x05, 0x00}, {0x0A, 0x35},
                                   {0x13, 0x12}, {0xC4, 0x59}, {0xE9, 0x03}};
    int n = 0;
    // The same region follows every pair, so these seeds differ only in their first two bytes.
    // With 0x35 as second byte, the low digit 5 gives lowest level 35 and the high digit 3 gives
    // top 104, which leaves 69 levels.
    for (const auto& s : settings)
        seed("region", "region-" + std::to_string(n++), withSettings(s[0], s[1], region));
    // A single small chunk, and a file with only the tables.
    wb::Chunk lone(0, 0);
    lone.fill(3, 7);
    seed("region", "region-lone",
         withSettings(0x0C, 0x00,
                      wb::regionBytes({{0, wb::regionRecord(wb::zlibBytes(wb::chunkNbt(lone)), 2)}})));
    seed("region", "region-tables", withSettings(0, 0, wb::regionBytes({})));
    // Stored (uncompressed) deflate blocks: mutations of the chunk's bytes
    // still decode.
    wb::Chunk stored(1, 1);
    stored.fill(20, 1);
    stored.set(3, 20, 3, 50);
    stored.fillLight(2, 9);
    // Slot 33 is chunk (1, 1). The first byte 0x1D sets orientation 1, night, sky light and cave
    // map together, and 0x10 lowers the top to 120.
    seed("region", "region-stored",
         withSettings(0x1D, 0x10,
                      wb::regionBytes({{33, wb::regionRecord(storedZlib(wb::chunkNbt(stored)), 2)}})));
}

// anvil_chunk: three setting bytes (see fz::applyAnvilSettings), then the
// chunk's document.
void anvilSeeds() {
    const Bytes doc = wb::anvilNbt(makeAnvilChunk(0, 0, 0));
    // Plain; East at night, zlib; South with sky light, levels 34 to 210,
    // biomes; West cave map; nether with a marker; caves blended, biomes,
    // zlib, levels 136 to 255.
    const uint8_t settings[][3] = {{0x00, 0x00, 0}, {0x05, 0x00, 2}, {0x0A, 0x32, 1},
                                   {0x13, 0x00, 0}, {0xC4, 0x59, 0}, {0x20, 0x08, 3}};
    int n = 0;
    for (const auto& s : settings) {
        Bytes b(s, s + 3);
        b.insert(b.end(), doc.begin(), doc.end());
        seed("anvil_chunk", "anvil-" + std::to_string(n++), b);
    }
    const auto withAnvilSettings = [](uint8_t a, uint8_t b, uint8_t c, const Bytes& rest) {
        Bytes out{a, b, c};
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    // Converted by 1.2 (no Biomes), as 1.9 writes it (DataVersion), a
    // chunk of one section at the top, and one of no sections at all.
    wb::AnvilChunk converted = wb::toAnvil(makeChunk(0, 0, 2));
    seed("anvil_chunk", "anvil-converted", withAnvilSettings(0x08, 0, 1, wb::anvilNbt(converted)));
    wb::AnvilChunk versioned = makeAnvilChunk(0, 0, 1);
    versioned.dataVersion = 1343;
    seed("anvil_chunk", "anvil-versioned", withAnvilSettings(0x04, 0, 0, wb::anvilNbt(versioned)));
    wb::AnvilChunk top(0, 0);
    for (int y = 240; y < 256; ++y) top.set(3, y, 3, uint16_t(y * 16));
    seed("anvil_chunk", "anvil-top-section", withAnvilSettings(0x0C, 0, 0, wb::anvilNbt(top)));
    seed("anvil_chunk", "anvil-empty", withAnvilSettings(0, 0, 0, wb::anvilNbt(wb::AnvilChunk(0, 0))));
}

// A block-state chunk with what its decoder treats specially: palettes of
// 1, 2, 17 and 40 states, properties, blocks without a colour, light
// stored and left out, biomes, air sections.
wb::PaletteChunk makePaletteChunk(wb::PaletteLayout layout, int lowest, int levels) {
    wb::PaletteChunk c(0, 0, layout, lowest, levels);
    for (int i = 0; i < 4096; ++i) {
        c.set(i & 15, lowest + i / 256, (i >> 4) & 15, "minecraft:stone");
        c.set(i & 15, lowest + 16 + i / 256, (i >> 4) & 15, i % 3 ? "minecraft:dirt" : "minecraft:air");
        c.set(i & 15, lowest + 32 + i / 256, (i >> 4) & 15, "test:b" + std::to_string(i % 17));
        c.set(i & 15, lowest + 64 + i / 256, (i >> 4) & 15, "test:c" + std::to_string(i % 40));
    }
    c.set(3, lowest + 70, 3, c.state("minecraft:oak_slab", {{"type", "top"}, {"waterlogged", "true"}}));
    c.set(4, lowest + 71, 4, "mod:machine");
    c.setLight(5, lowest + 72, 5, 14, 3);
    c.noSkyLight = {lowest / 16, lowest / 16 + 1};
    c.noBlockLight = {lowest / 16 + 2};
    c.biomeNames = {"minecraft:plains", "minecraft:desert", "terralith:grove"};
    for (size_t i = 0; i < c.cellBiomes.size(); ++i) c.cellBiomes[i] = int32_t(i % 3);
    for (size_t i = 0; i < c.columnBiomes.size(); ++i) c.columnBiomes[i] = int32_t(i % 50);
    return c;
}

// palette_chunk: two setting bytes (see fz::runPaletteChunk), then the
// chunk's document.
void paletteSeeds() {
    using L = wb::PaletteLayout;
    wb::PaletteChunk flat = makePaletteChunk(L::kSpanning, 0, 256);
    flat.dataVersion = 1631;
    flat.status = "postprocessed";
    flat.isLightOn = -1;
    wb::PaletteChunk cells = makePaletteChunk(L::kSpanning, 0, 256);
    cells.dataVersion = 2230;
    const struct {
        const char* name;
        uint8_t a, b;
        wb::PaletteChunk chunk;
    } seeds[] = {
        {"palette-1.13", 0x1C, 0x00, flat},
        {"palette-1.15", 0x14, 0x21, cells},
        {"palette-1.16", 0x1C, 0x00, makePaletteChunk(L::kAligned, 0, 256)},
        {"palette-1.17-tall", 0x1D, 0x13, makePaletteChunk(L::kAligned, -64, 384)},
        {"palette-1.18", 0x1D, 0x00, makePaletteChunk(L::kRoot, -64, 384)},
        {"palette-1.18-nether", 0x18, 0x40, makePaletteChunk(L::kRoot, 0, 256)},
        {"palette-1.18-low", 0x12, 0x00, makePaletteChunk(L::kRoot, 0, 128)},
    };
    for (const auto& s : seeds)
        seed("palette_chunk", s.name, withSettings(s.a, s.b, wb::paletteNbt(s.chunk)));
}

void chunkFileSeeds() {
    // In the pair 0xC6 0x77, bits 6 and 7 together select the server nether and also place a
    // marker, at x 7 and z 7. The same 0x77 gives levels 49 up to 72, 23 in all. In 0x6F bit 7 is
    // clear, so it selects the plain nether without a marker.
    const uint8_t settings[][2] = {{0x00, 0x00}, {0x05, 0x21}, {0x0A, 0x00},
                                   {0x13, 0x40}, {0xC6, 0x77}, {0x6F, 0x09}};
    int n = 0;
    for (const auto& s : settings) {
        // n is both the number in the file name and the chunk's variant, so the ground rises from
        // 60 to 65 over the six seeds.
        seed("chunk_file", "chunk-" + std::to_string(n),
             withSettings(s[0], s[1], wb::chunkNbt(makeChunk(0, 0, n))));
        ++n;
    }
    wb::Chunk noLight(0, 0);
    noLight.fill(10, 3);
    noLight.withBlockLight = noLight.withSkyLight = false;
    seed("chunk_file", "chunk-nolight", withSettings(0x04, 0, wb::chunkNbt(noLight)));
    // x = 7 lies outside the chunks -1..1 that applySettings prepares.
    wb::Chunk elsewhere(7, 0);
    seed("chunk_file", "chunk-outside", withSettings(0, 0, wb::chunkNbt(elsewhere)));
}

// The first argument is a copy, so a caller's buffer stays unchanged and can be used again for
// other seeds.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A gzip member with the optional header fields of flags (FHCRC 2, FEXTRA 4,
// FNAME 8, FCOMMENT 16), its header check right.
Bytes gzipWithFields(const Bytes& raw, uint8_t flags) {
    // The ten fixed header bytes. The optional fields must follow in the order extra, name,
    // comment, header check, which is also the order in which fixGzipFileChecksums steps over
    // them.
    Bytes m = {0x1F, 0x8B, 8, flags, 1, 2, 3, 4, 0, 3};
    if (flags & 4) m = joined(m, {3, 0, 'a', 'b', 'c'});
    if (flags & 8) m = joined(m, {'c', '.', 'd', 'a', 't', 0});
    if (flags & 16) m = joined(m, {'h', 'i', 0});
    if (flags & 2) {
        // The header check is the low 16 bits of the CRC-32 over all header bytes before it, so it
        // has to be computed after the other fields are in place.
        const uint32_t c = uint32_t(crc32(0, m.data(), uInt(m.size())));
        m = joined(m, {uint8_t(c), uint8_t(c >> 8)});
    }
    z_stream zs{};
    // Negative window bits make zlib write a bare deflate stream, since header and trailer are put
    // together by hand here.
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) exit(1);
    Bytes body(deflateBound(&zs, uLong(raw.size())) + 16);
    zs.next_in = const_cast<Bytef*>(raw.data());
    zs.avail_in = uInt(raw.size());
    zs.next_out = body.data();
    zs.avail_out = uInt(body.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) exit(1);
    body.resize(body.size() - zs.avail_out);
    deflateEnd(&zs);
    m = joined(m, body);
    // The trailer holds the CRC-32 and the length of the uncompressed data, not of the stream,
    // both with the low byte first. A length of 300 becomes 2C 01 00 00.
    const uint32_t crc = uint32_t(crc32(0, raw.data(), uInt(raw.size()))), n = uint32_t(raw.size());
    for (int k = 0; k < 4; ++k) m.push_back(uint8_t(crc >> (8 * k)));
    for (int k = 0; k < 4; ++k) m.push_back(uint8_t(n >> (8 * k)));
    return m;
}

// inflate: the first byte picks record or file, checksum repair and the
// buffer or limit (see fz::runInflate).
void inflateSeeds() {
    const Bytes doc = wb::chunkNbt(makeChunk(0, 0, 1)), small = smallDocument();
    const Bytes z = wb::zlibBytes(doc), g = wb::gzipBytes(doc);
    // A fixed-code block with the literal/length symbol 286, which only
    // libdeflate reads (as length 258 at distance 1): 'a' and 258 more.
    const Bytes symbol286 = {0x78, 0x01, 0x4B, 0x1C, 0x03, 0x00, 0xD9, 0xA8, 0x62, 0x24};
    // Bit 0 of mode is clear in the record seeds and set in the file seeds. The small-buffer and
    // limit seeds add a number from bit 3 upwards, so 0x02 | (5 << 3) is 0x2A.
    const struct {
        const char* name;
        uint8_t mode;
        Bytes payload;
    } seeds[] = {
        {"record-zlib", 0x02, z},
        {"record-gzip", 0x02, g},
        {"record-stored", 0x02, storedZlib(doc)},
        {"record-small-buffer", 0x02 | (5 << 3), wb::zlibBytes(small)},
        {"record-trailing", 0x00, joined(z, Bytes(40, 0x1F))},
        {"record-two-members", 0x00, joined(wb::gzipBytes(small), g)},
        {"record-header-fields", 0x00, gzipWithFields(small, 2 | 4 | 8 | 16)},
        {"record-empty-stream", 0x00, wb::zlibBytes({})},
        {"record-symbol-286", 0x06, symbol286},
        {"file-gzip", 0x03, g},
        {"file-two-members", 0x03, joined(wb::gzipBytes(small), wb::gzipBytes(doc))},
        {"file-garbage-after", 0x03, joined(g, {'x', 'y', 'z'})},
        {"file-header-fields", 0x03, joined(gzipWithFields(small, 2 | 4 | 8 | 16), gzipWithFields(small, 8))},
        {"file-plain", 0x01, small},
        {"file-cut", 0x01, Bytes(g.begin(), g.begin() + long(g.size() / 2))},
        {"file-limit", 0x03 | (4 << 3), wb::gzipBytes(small)},
        {"file-empty", 0x01, {}},
    };
    // The mode byte is stored ahead of the payload, so file-empty is a file of one byte.
    for (const auto& s : seeds) seed("inflate", s.name, joined({s.mode}, s.payload));
}

// lz4_stream: the first byte picks checksum repair and the buffer (see
// fz::runLz4Stream); streams as the game writes them, of many blocks.
void lz4Seeds() {
    const Bytes doc = wb::anvilNbt(makeAnvilChunk(0, 0, 1)), small = smallDocument();
    const Bytes stored = rw::lz4Block(small, rw::kRawBlock);
    const struct {
        const char* name;
        uint8_t mode;
        Bytes stream;
    } seeds[] = {
        {"blocks-64k", 0x01, rw::lz4Stream(doc)},
        {"blocks-1k", 0x01, rw::lz4Stream(doc, 1024)},
        {"stored-and-lz4", 0x01 | (7 << 1), rw::joined({stored, rw::lz4Block(doc), rw::lz4EndBlock()})},
        {"small-buffer", 0x01 | (5 << 1), rw::lz4Stream(doc, 4096)},
        {"checksums-as-given", 0x00, rw::lz4Stream(small, 1024)},
        {"end-only", 0x00, rw::lz4EndBlock(6)},
        {"no-end", 0x01, Bytes(stored)},
    };
    for (const auto& s : seeds) seed("lz4_stream", s.name, joined({s.mode}, s.stream));
}

void colorsSeeds() {
    // The colours have to be loaded before the dump, which writes out the program's own table.
    loadColors();
    const std::string path = outDir + "/colors_file/defaults";
    wb::makeDirs(outDir + "/colors_file");
    if (!dumpColorsToFile(path.c_str())) {
        fprintf(stderr, "seedgen: cannot write %s\n", path.c_str());
        exit(1);
    }
    ++written;
    // Covers leading blanks and tabs, first numbers 0, -7 and 256, values below 0 and above 255,
    // lines with too few numbers, an empty line and trailing words.
    const std::string odd =
        "# comment\n"
        "  1 10 20 30 255 5\n"
        "\t2\t1\t2\t3\t4\t5\n"
        "0 1 2 3 4 5\n"
        "256 1 2 3 4 5\n"
        "-7 1 2 3 4 5\n"
        "3 999 -5 +7 12\n"
        "4 1 2\n"
        "\n"
        "255 300 300 300 300 300 extra words\n";
    seed("colors_file", "odd", Bytes(odd.begin(), odd.end()));
}

void pngSeeds() {
    const std::string dir = outDir + "/png";
    wb::makeDirs(dir);
    struct Kind {
        const char* name;
        int size, colorType, depth;
    };
    // Texture atlases (square RGBA), biome maps (256 x 256 RGB or RGBA) and
    // small pictures of every other colour type and depth.
    const Kind kinds[] = {
        {"atlas16-rgba8", 16, 6, 8}, {"atlas32-rgba8", 32, 6, 8}, {"biome-rgb8", 256, 2, 8},
        {"biome-rgba8", 256, 6, 8},  {"grey1", 9, 0, 1},          {"grey2", 9, 0, 2},
        {"grey4", 9, 0, 4},          {"grey8", 9, 0, 8},          {"grey16", 9, 0, 16},
        {"greyalpha8", 8, 4, 8},     {"greyalpha16", 8, 4, 16},   {"palette1", 11, 3, 1},
        {"palette4", 11, 3, 4},      {"palette8", 11, 3, 8},      {"rgb16", 8, 2, 16},
        {"rgba16", 8, 6, 16},
    };
    for (const Kind& k : kinds) {
        const int channels = k.colorType == 6 ? 4 : k.colorType == 2 ? 3 : k.colorType == 4 ? 2 : 1;
        // Rows are rounded up to whole bytes: 9 pixels of 1 bit take 2 bytes, and 11 pixels of 4
        // bits take 6.
        const size_t rowBytes = (size_t(k.size) * channels * k.depth + 7) / 8;
        Bytes pixels(rowBytes * k.size);
        // i / rowBytes is the row number, so the pattern shifts by a further 11 with each row.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 37 + i / rowBytes * 11) & 0xFF);
        // Byte 3 is the alpha of the first pixel and 64 bytes are 16 pixels, so every sixteenth
        // pixel becomes transparent. In the 16-pixel atlas that is the first pixel of each row.
        if (k.colorType == 6 && k.depth == 8)
            for (size_t i = 3; i < pixels.size(); i += 64) pixels[i] = 0;  // some transparent pixels
        if (!tu::writePng(dir + "/" + k.name, k.size, k.size, k.colorType, pixels, k.depth)) {
            fprintf(stderr, "seedgen: cannot write the picture %s\n", k.name);
            exit(1);
        }
        ++written;
    }
}

// A zip of the given entries, stored (so that the target's checksum repair
// lets changed bytes through) or deflated.
Bytes zipOf(const std::vector<std::pair<std::string, Bytes>>& entries, bool stored) {
    const std::string path = outDir + "/texture_zip.tmp";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) exit(1);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const zip_int64_t i = zip_file_add(z, name.c_str(), src, 0);
        if (i < 0 || (stored && zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0) != 0)) exit(1);
    }
    if (zip_close(z) != 0) exit(1);
    const Bytes out = wb::readFile(path);
    remove(path.c_str());
    return out;
}

// A picture of the given colour type written by the test support.
Bytes pictureOf(int w, int h, int colorType, int depth = 8) {
    const int channels = colorType == 6 ? 4 : colorType == 2 ? 3 : colorType == 4 ? 2 : 1;
    const size_t rowBytes = (size_t(w) * channels * depth + 7) / 8;
    Bytes pixels(rowBytes * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 53 + i / rowBytes * 7) & 0xFF);
    const std::string path = outDir + "/texture_zip.png";
    if (!tu::writePng(path, w, h, colorType, pixels, depth)) exit(1);
    const Bytes out = wb::readFile(path);
    remove(path.c_str());
    return out;
}

void textureZipSeeds() {
    wb::makeDirs(outDir + "/texture_zip");
    const std::string block = "assets/minecraft/textures/block/", old = "assets/minecraft/textures/blocks/";
    const std::string maps = "assets/minecraft/textures/colormap/";
    const std::vector<std::pair<std::string, Bytes>> textures = {
        {block + "stone.png", pictureOf(16, 16, 6)},
        {block + "grass_block_top.png", pictureOf(16, 16, 0)},
        {block + "lava_still.png", pictureOf(16, 64, 2)},
        {block + "oak_leaves.png", pictureOf(16, 16, 3, 4)},
        {old + "wool_colored_red.png", pictureOf(8, 8, 4, 16)},
    };
    const std::vector<std::pair<std::string, Bytes>> colorMaps = {
        {maps + "grass.png", pictureOf(256, 256, 2)}, {maps + "foliage.png", pictureOf(256, 256, 6)}};
    seed("texture_zip", "textures-stored", zipOf(textures, true));
    seed("texture_zip", "textures-deflated", zipOf(textures, false));
    seed("texture_zip", "colormaps-stored", zipOf(colorMaps, true));
    seed("texture_zip", "large-entry", zipOf({{block + "dirt.png", Bytes(kMaxTextureBytes + 16, 0)}}, false));
}

void cliSeeds() {
    const std::vector<std::vector<std::string>> lines = {
        {"-night", "-from", "-10", "-10", "-to", "10", "10", "world"},
        {"-cave", "-north", "-min", "10", "-max", "60", "-file", "out.png", "w"},
        {"-marker", "r", "-15", "240", "-marker", "g", "1", "2", "-skylight", "-3", "w"},
        {"-split", "tiles/", "-biomecolors", "dir", "-mem", "100", "-noise", "5", "w"},
        {"-colors", "c.txt", "-texture", "t.png", "-info", "i.json", "-infoonly", "w"},
        {"-5", "-5", "5", "5", "127", "world", "1"},
        {"world", "2"},
        {"-help"},
        {"-end", "-biomes", "-serverhell", "-blendcave", "-height", "70", "-dumpcolors", "w"},
    };
    int n = 0;
    for (const auto& line : lines) {
        Bytes b;
        // Arguments are separated by single zero bytes, with none after the last, so "world" and
        // "2" give seven bytes. An argument cannot contain a zero byte itself, which keeps the
        // split unambiguous.
        for (size_t i = 0; i < line.size(); ++i) {
            if (i > 0) b.push_back(0);
            b.insert(b.end(), line[i].begin(), line[i].end());
        }
        seed("cli", "cli-" + std::to_string(n++), b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    outDir = argv[1];
    nbtSeeds("nbt_memory");
    nbtSeeds("nbt_file");
    regionSeeds();
    anvilSeeds();
    paletteSeeds();
    chunkFileSeeds();
    colorsSeeds();
    pngSeeds();
    cliSeeds();
    inflateSeeds();
    lz4Seeds();
    textureZipSeeds();
    printf("seedgen: %d seeds in %s\n", written, outDir.c_str());
    return 0;
}
