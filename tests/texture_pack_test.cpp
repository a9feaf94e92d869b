// Block colours and biome colour maps read from the game's jar and from
// resource packs (zips and folders), stacked, and the bad inputs.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "colors/biome_colors.h"
#include "colors/block_appearances.h"
#include "colors/block_ids.h"
#include "colors/block_slots.h"
#include "colors/block_states.h"
#include "colors/colors.h"
#include "colors/texture_pack.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using PixelFn = std::function<void(int x, int y, uint8_t* rgba)>;

// A PNG of the given colour type and depth whose pixels fn gives (for
// colour type 6; fewer channels are taken from the first ones).
Bytes png(int w, int h, const PixelFn& fn, int colorType = 6, int depth = 8) {
    // Colour types follow the PNG numbering: 2 is RGB, 4 grey with alpha, 6 RGBA. The rest, here 0
    // (grey) and 3 (palette), store one sample a pixel.
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const int bytes = depth / 8;
    Bytes raw(size_t(w) * h * channels * bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Starts as opaque black, so fn may set just the channels it cares about; a callback
            // with an empty body gives a plain black picture.
            uint8_t p[4] = {0, 0, 0, 255};
            fn(x, y, p);
            // Forms with one or two channels store red as their single sample, and alpha after it
            // when there is a second; green and blue are dropped.
            const uint8_t grey[2] = {p[0], p[3]};
            // At depth 16 the 8-bit value is written twice, so 128 becomes 0x8080. Its high byte
            // is 128 again, and byte order does not matter, so a reader that reduces to 8 bits
            // gets the value fn gave.
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < bytes; ++k)
                    raw[((size_t(y) * w + x) * channels + c) * bytes + k] = channels <= 2 ? grey[c] : p[c];
        }
    const std::string path = wb::tempDir("png") + "/p.png";
    EXPECT_TRUE(tu::writePng(path, w, h, colorType, raw, depth));
    const std::string s = tu::slurp(path);
    return Bytes(s.begin(), s.end());
}
// The side comes after alpha, so a picture of another size has to spell out the 255.
Bytes flat(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255, int side = 16) {
    return png(side, side, [&](int, int, uint8_t* p) { p[0] = r, p[1] = g, p[2] = b, p[3] = a; });
}

// The game's own texture folder from 1.13 on; kBlocks below is the older one. The prefixes end in
// a slash, so a file name is appended directly.
const std::string kBlock = "assets/minecraft/textures/block/";
const std::string kBlocks = "assets/minecraft/textures/blocks/";
const std::string kColormap = "assets/minecraft/textures/colormap/";

// Writes a zip of the given entries (deflated) to path.
void writeZip(const std::string& path, const std::map<std::string, Bytes>& entries) {
    int error = 0;
    // ZIP_TRUNCATE drops what an existing archive at path held, so the zip has just the given
    // entries. They go in by name order, since the map is sorted.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the bytes with the caller: libzip neither copies nor frees
        // them. They are read when the archive is closed, so entries must stay alive and unchanged
        // until then.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // The compressing and writing happen in this call; before it there is no finished file at
    // path.
    ASSERT_EQ(zip_close(z), 0);
}
std::string zipOf(const std::string& tag, const std::map<std::string, Bytes>& entries) {
    const std::string path = wb::tempDir(tag) + "/pack.zip";
    writeZip(path, entries);
    return path;
}
void writeFile(const std::string& path, const Bytes& b) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the function returns. Unlike wb::writeFile it makes no directories; the parent must exist.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The colour a named block state is drawn in (red, green, blue, alpha).
std::vector<int> namedColor(const char* name, std::vector<StateProperty> props = {}) {
    // The low byte of the cell is the row in colors. Reading the colour through the cell checks
    // the name lookup and the table together, as numericColor below does for id and data.
    const uint16_t cell = blockStateCell(name, props.data(), props.size());
    const uint8_t* c = colors[cell & 0xFF];
    return {c[PRED], c[PGREEN], c[PBLUE], c[PALPHA]};
}
std::vector<int> numericColor(int id, int data) {
    const uint8_t* c = colors[numericCell(uint32_t(id), uint32_t(data)) & 0xFF];
    return {c[PRED], c[PGREEN], c[PBLUE], c[PALPHA]};
}
std::vector<int> builtIn(const char* name) {
    // Reads the appearance rows instead of colors, so tests can use it after a pack was applied as
    // the expected colour of a block that the pack must leave alone. The name goes without the
    // minecraft: prefix.
    const AppearanceRow& r = kAppearanceRows[blockStateAppearance(name, nullptr, 0)];
    return {r.r, r.g, r.b, r.a};
}
// Applies the packs in order and starts the cell lookups.
bool apply(const std::vector<std::string>& packs, std::string* out = nullptr) {
    bool ok = true;
    const std::string printed = tu::capture([&] {
        // The && stops at the first refused pack: those after it are not read, and the result
        // stays false. An empty list gives true.
        for (const std::string& p : packs) ok = ok && applyTexturePack(p.c_str());
    });
    if (out != nullptr) *out = printed;
    // Comes after the packs so that the lookups of the test start from the colours just loaded. It
    // also runs after a refusal, and outside the capture, so out holds just what the packs
    // printed.
    resetBlockSlots();
    return ok;
}

using TexturePack = tu::FreshGlobals<>;

}  // namespace

TEST_F(TexturePack, JarColorsReachNumericAndNamedBlocks) {
    // Eight rows of red 100 and eight of red 200 average to 150, a value found in neither half, so
    // taking a single pixel or row would fail the test.
    const auto stripe = [](int, int y, uint8_t* p) { p[0] = y < 8 ? 100 : 200, p[1] = 50, p[2] = 0; };
    const std::string jar = zipOf(
        "jar",
        {
            {kBlock + "stone.png", flat(100, 150, 200)},
            {kBlock + "oak_planks.png", png(16, 16, stripe)},
            {kBlock + "grass_block_top.png", flat(200, 200, 200)},
            {kBlock + "oak_leaves.png", flat(100, 100, 100)},
            {kBlock + "jungle_leaves.png", flat(200, 200, 200)},
            {kBlock + "deepslate_top.png", flat(20, 30, 40)},
            // An animation: red frame first, then blue ones.
            {kBlock + "lava_still.png", png(16, 48, [](int, int y, uint8_t* p) { p[y < 16 ? 0 : 2] = 250; })},
        });
    std::string out;
    ASSERT_TRUE(apply({jar}, &out));
    // The count is that of all the entries in the jar, so a texture that was skipped shows up here
    // even if its colour is not compared below.
    EXPECT_NE(out.find("Loaded 7 block textures from " + jar), std::string::npos) << out;

    const std::vector<int> stone = {100, 150, 200, 255};
    EXPECT_EQ(numericColor(1, 0), stone);
    EXPECT_EQ(namedColor("minecraft:stone"), stone);
    // The planks' average goes to every block drawn from their texture.
    const std::vector<int> planks = {150, 50, 0, 255};
    EXPECT_EQ(numericColor(5, 0), planks);
    EXPECT_EQ(namedColor("minecraft:oak_stairs"), planks);
    EXPECT_EQ(namedColor("minecraft:oak_slab", {{"type", "double"}}), planks);
    // The two halves of the planks differ from their average, so the texture is not uniform and
    // must leave some noise.
    EXPECT_GT(colors[numericCell(5, 0) & 0xFF][NOISE], 0);
    // Grey grass and leaves take the game's default tints. The leaves of
    // McRegion's kind take the texture's alpha, as from an atlas; those of
    // an appearance of their own keep the table's.
    EXPECT_EQ(numericColor(2, 0),
              (std::vector<int>{200 * 0x91 / 255, 200 * 0xbd / 255, 200 * 0x59 / 255, 255}));
    // The product is divided by 255 and rounded down: 100 * 0x77 / 255 is 100 * 119 / 255 = 46,
    // and green and blue give 67 and 18.
    EXPECT_EQ(namedColor("minecraft:oak_leaves"),
              (std::vector<int>{100 * 0x77 / 255, 100 * 0xab / 255, 100 * 0x2f / 255, 255}));
    EXPECT_EQ(namedColor("minecraft:jungle_leaves"),
              (std::vector<int>{200 * 0x77 / 255, 200 * 0xab / 255, 200 * 0x2f / 255,
                                builtIn("jungle_leaves")[3]}));
    // The picture is 16 x 48, three square frames. Averaging all of them would give red 83 and
    // blue 167, so pure red shows that the first frame alone counts.
    EXPECT_EQ(namedColor("minecraft:lava"), (std::vector<int>{250, 0, 0, 255}));
    // The jar has deepslate_top.png but no deepslate.png, so the colour can only have come from
    // the top texture.
    EXPECT_EQ(namedColor("minecraft:deepslate"), (std::vector<int>{20, 30, 40, 255}));
    // Blocks whose texture the jar lacks keep their colours.
    EXPECT_EQ(namedColor("minecraft:granite"), builtIn("granite"));
    EXPECT_EQ(namedColor("minecraft:tuff"), builtIn("tuff"));
}

TEST_F(TexturePack, OldPackNamesAndDerivedKinds) {
    const std::string pack = zipOf("old", {
                                              {kBlocks + "wool_colored_red.png", flat(210, 20, 30)},
                                              {kBlocks + "log_spruce_top.png", flat(60, 40, 20)},
                                              {kBlocks + "glass.png", flat(200, 220, 240, 100)},
                                          });
    ASSERT_TRUE(apply({pack}));
    const std::vector<int> red = {210, 20, 30, 255};
    // Wool with data 14 is red wool. The same texture is checked by three routes: id and data, the
    // row constant in colors, and the state name.
    EXPECT_EQ(numericColor(35, 14), red);
    EXPECT_EQ(colors[block::kRedWool][PRED], 210);
    EXPECT_EQ(namedColor("minecraft:red_wool"), red);
    // Log data 1 is spruce, which the pack supplies under the old name log_spruce_top.
    EXPECT_EQ(numericColor(17, 1), (std::vector<int>{60, 40, 20, 255}));
    // The atlas' alpha rules: the glass kind takes half the texture's alpha,
    // the glass appearance its fixed one.
    EXPECT_EQ(colors[block::kGlass][PALPHA], 50);
    EXPECT_EQ(g_AppearanceColors[blockStateAppearance("glass", nullptr, 0)][PALPHA], builtIn("glass")[3]);
}

TEST_F(TexturePack, LaterPacksOverrideEarlierOnes) {
    const std::string jar = zipOf("base", {{kBlock + "stone.png", flat(10, 10, 10)},
                                           {kBlock + "dirt.png", flat(20, 20, 20)},
                                           {kBlock + "sand.png", flat(30, 30, 30)}});
    // The overlaps tell the layers apart: dirt is in all three packs, stone in the jar and the
    // zip, sand in the jar alone.
    const std::string zip =
        zipOf("over", {{kBlock + "stone.png", flat(11, 11, 11)}, {kBlock + "dirt.png", flat(21, 21, 21)}});
    const std::string folder = wb::tempDir("folder");
    // Creates the whole nested path first, because the local writeFile does not make directories.
    ASSERT_EQ(system(("mkdir -p " + folder + "/" + kBlock).c_str()), 0);
    // A folder counts as a pack when it has this file; without it the folder is refused, as
    // UnreadablePacksAreRefused checks. An empty JSON object is enough.
    writeFile(folder + "/pack.mcmeta", Bytes{'{', '}'});
    writeFile(folder + "/" + kBlock + "dirt.png", flat(22, 22, 22));

    ASSERT_TRUE(apply({jar, zip, folder}));
    EXPECT_EQ(namedColor("minecraft:stone")[0], 11);
    EXPECT_EQ(namedColor("minecraft:dirt")[0], 22);
    EXPECT_EQ(namedColor("minecraft:sand")[0], 30);

    // Clears the colours of the first stack, so the results below come from the second order
    // alone.
    tu::resetGlobals();
    ASSERT_TRUE(apply({folder, zip, jar}));
    EXPECT_EQ(namedColor("minecraft:stone")[0], 10);
    EXPECT_EQ(namedColor("minecraft:dirt")[0], 20);
}

// The whole program: several -texture options, an atlas among them, in
// the order given; a pack that cannot be read ends the run.
TEST(TexturePackRun, StacksInCommandLineOrder) {
    const std::string dir = wb::tempDir("run");
    const std::string jar =
        zipOf("runjar", {{kBlock + "stone.png", flat(10, 20, 30)}, {kBlock + "dirt.png", flat(40, 50, 60)}});
    const std::string pack = zipOf("runpack", {{kBlock + "dirt.png", flat(70, 80, 90)}});
    // The red, green and blue of a cell value in the dumped table.
    const auto line = [&](int id) {
        std::istringstream in(tu::slurp(dir + "/defaultcolors.txt"));
        for (std::string l; std::getline(in, l);) {
            std::istringstream fields(l);
            int v = -1, r = 0, g = 0, b = 0;
            if (fields >> v >> r >> g >> b && v == id)
                return std::to_string(v) + " " + std::to_string(r) + " " + std::to_string(g) + " " +
                       std::to_string(b);
        }
        // An id that is not in the dump gives an empty string, so the comparison fails with a
        // readable message.
        return std::string();
    };
    tu::RunResult r = tu::runVorlith({"-texture", jar, "-texture", pack, "-dumpcolors"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(line(1), "1 10 20 30");
    EXPECT_EQ(line(3), "3 70 80 90");
    // With the order swapped the jar comes last, so its dirt wins over the pack's.
    r = tu::runVorlith({"-texture", pack, "-texture", jar, "-dumpcolors"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(line(3), "3 40 50 60");

    const std::string bad = dir + "/bad.zip";
    // Starts with the signature of a zip entry but has no central directory, so it looks like a
    // zip and still cannot be opened.
    writeFile(bad, Bytes{'P', 'K', 3, 4, 'x', 'y'});
    // The good jar comes first, which shows that a later unreadable pack ends the run even though
    // an earlier one was loaded.
    r = tu::runVorlith({"-texture", jar, "-texture", bad, "-dumpcolors"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = tu::outputLines(r.out);
    // Guards the index size() - 2 below, which would wrap around for fewer than two lines.
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[lines.size() - 2], "Error: could not read the textures of a resource pack or jar.");
    // rfind with position 0 tests for a prefix, so the program may add detail after the reason.
    EXPECT_EQ(lines.back().rfind(bad + ": not a readable zip file", 0), 0u) << lines.back();
}

TEST_F(TexturePack, BiomeColorMapsFromAZip) {
    // Red holds the column and green the row, so a pixel tells where it came from and a swap of x
    // and y would be noticed.
    const auto gradient = [](int x, int y, uint8_t* p) { p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7; };
    const std::string jar = zipOf("maps", {{kColormap + "grass.png", png(256, 256, gradient, 2)},
                                           {kColormap + "foliage.png", flat(1, 2, 3, 255, 256)}});
    ASSERT_TRUE(hasGrassColorMap(jar.c_str()));
    bool ok = false;
    const std::string out = tu::capture([&] { ok = loadBiomeColors(jar.c_str(), false); });
    ASSERT_TRUE(ok) << out;
    const BiomeColorMaps maps = biomeColorMaps();
    // The PNG is stored as RGB, three bytes a pixel, yet the loaded map has four; the offsets
    // below rely on that.
    ASSERT_EQ(maps.grassDepth, 4);
    // Row 30, column 200 is pixel 30 * 256 + 200 = 7880, at byte 31520, and must hold red 200 and
    // green 30.
    const uint8_t* p = maps.grass + (size_t(30) * 256 + 200) * 4;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{200, 30, 7}));
    EXPECT_EQ(maps.foliage[size_t(5000) * 4 + 2], 3);

    // A pack whose foliage map is of the wrong size: refused, saying why.
    const std::string odd = zipOf("oddmaps", {{kColormap + "grass.png", flat(1, 2, 3, 255, 256)},
                                              {kColormap + "foliage.png", flat(1, 2, 3, 255, 128)}});
    const std::string said = tu::capture([&] { ok = loadBiomeColors(odd.c_str(), false); });
    EXPECT_FALSE(ok);
    // The grass map in this pack is sound and another was loaded above, yet neither is available
    // after the refusal: the two maps are accepted together or not at all.
    EXPECT_EQ(biomeColorMaps().grass, nullptr);
    EXPECT_NE(said.find(odd + ": " + kColormap + "foliage.png: 128 x 128 pixels, not 256 x 256"),
              std::string::npos)
        << said;
}

TEST(DecodePicture, EveryStoredFormGivesRgba) {
    // At (3, 2) this gives 48, 32, 9, 128: four different values, so a swapped or lost channel
    // cannot go unnoticed.
    const auto fn = [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 16), p[1] = uint8_t(y * 16), p[2] = 9, p[3] = 128;
    };
    struct Case {
        int type, depth;
        std::vector<int> pixel;  // at (3, 2)
    };
    // RGB has no alpha and reads back as 255. The grey forms repeat the red 48 in three channels,
    // and type 4 keeps alpha 128 as well. The 16-bit case must equal the 8-bit one.
    const Case cases[] = {
        {6, 8, {48, 32, 9, 128}},  {2, 8, {48, 32, 9, 255}},  {0, 8, {48, 48, 48, 255}},
        {4, 8, {48, 48, 48, 128}}, {6, 16, {48, 32, 9, 128}}, {3, 8, {48, 48, 48, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.type) + ", depth " + std::to_string(c.depth));
        RgbaImage image;
        ASSERT_EQ(decodePicture(png(16, 16, fn, c.type, c.depth), true, image), PictureRead::kOk);
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 16);
        const uint8_t* p = &image.rgba[(2 * 16 + 3) * 4];
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), c.pixel);
    }
}

TEST(DecodePicture, RefusesDamagedOddAndHugePictures) {
    Bytes truncated = flat(1, 2, 3);
    truncated.resize(truncated.size() / 2);
    Bytes corrupt = flat(1, 2, 3);
    // The PNG signature and header chunk take the first 33 bytes and stay whole, so the file is
    // still recognised as a PNG and the damage lies in what follows.
    for (size_t i = 40; i < corrupt.size() - 20; ++i) corrupt[i] ^= 0x5A;
    RgbaImage image;
    EXPECT_EQ(decodePicture(truncated, true, image), PictureRead::kDamaged);
    EXPECT_EQ(decodePicture(corrupt, true, image), PictureRead::kDamaged);
    EXPECT_EQ(decodePicture(Bytes{'n', 'o'}, true, image), PictureRead::kDamaged);
    // 24 is not a multiple of the width 16, so the picture is neither a square nor a strip of
    // square frames.
    EXPECT_EQ(decodePicture(png(16, 24, [](int, int, uint8_t*) {}), true, image), PictureRead::kOddSize);
    EXPECT_EQ(decodePicture(flat(1, 2, 3, 255, 2048), true, image), PictureRead::kTooLarge);
    // One image is passed to all the refused calls, so this also shows that none of them left
    // pixels behind.
    EXPECT_TRUE(image.rgba.empty());
    // Not a texture: any size.
    EXPECT_EQ(decodePicture(png(16, 24, [](int, int, uint8_t*) {}), false, image), PictureRead::kOk);
    EXPECT_EQ(image.height, 24);
}

// Packs that cannot be read at all: false, an error line and the path with
// the reason on the next, nothing changed.
TEST_F(TexturePack, UnreadablePacksAreRefused) {
    const std::string dir = wb::tempDir("unreadable");
    const std::string good = zipOf("whole", {{kBlock + "stone.png", flat(1, 2, 3)}});
    const std::string text = tu::slurp(good);
    // A zip keeps its central directory at the end, so the first half has entry data but no list
    // of entries.
    writeFile(dir + "/truncated.zip", Bytes(text.begin(), text.begin() + long(text.size() / 2)));
    writeFile(dir + "/garbage.zip", Bytes{'P', 'K', 3, 4, 1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(system(("mkdir -p " + dir + "/plain").c_str()), 0);
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {{dir + "/truncated.zip", "not a readable zip file"},
                          {dir + "/garbage.zip", "not a readable zip file"},
                          {dir + "/missing.zip", "no such file"},
                          {dir + "/plain", "a folder without pack.mcmeta"}};
    // Taken once before the loop, and nothing is reset between cases, so a change made by one
    // refused pack would also show in those after it.
    const auto before = g_AppearanceColors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        EXPECT_FALSE(apply({c.path}, &out));
        const std::vector<std::string> lines = tu::splitLines(out);
        ASSERT_EQ(lines.size(), 2u) << out;
        EXPECT_EQ(lines[0], "Error: could not read the textures of a resource pack or jar.");
        EXPECT_EQ(lines[1].rfind(c.path + ": " + c.reason, 0), 0u) << lines[1];
        EXPECT_EQ(g_AppearanceColors, before);
    }
}

namespace {

// A zip of one entry of n zero bytes whose headers claim `claimed` bytes.
std::string lyingZip(const std::string& tag, size_t n, uint32_t claimed) {
    const std::string path =
        zipOf(tag, {{kBlock + "stone.png", Bytes(n, 0)}, {kBlock + "sand.png", flat(5, 6, 7)}});
    std::string z = tu::slurp(path);
    // Writes claimed as four bytes, lowest first, the order zip headers use: 100 becomes 100, 0,
    // 0, 0.
    const auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i) z[at + size_t(i)] = char(claimed >> (8 * i) & 255);
    };
    // The size fields of the stone entry: its local header and its line
    // in the central directory.
    for (size_t at = z.find("PK\x03\x04"); at != std::string::npos; at = z.find("PK\x03\x04", at + 4))
        if (z.compare(at + 30, kBlock.size() + 9, kBlock + "stone.png") == 0) put(at + 22);
    // The central directory repeats the size, with the name at byte 46 and the size at byte 24.
    // Both copies get the same claim, so the headers agree with each other and disagree only with
    // the data.
    for (size_t at = z.find("PK\x01\x02"); at != std::string::npos; at = z.find("PK\x01\x02", at + 4))
        if (z.compare(at + 46, kBlock.size() + 9, kBlock + "stone.png") == 0) put(at + 24);
    // The size fields are overwritten in place, so the file keeps its length and the offsets
    // stored in the zip still hold.
    writeFile(path, Bytes(z.begin(), z.end()));
    return path;
}

}  // namespace

// Entries that cannot be used are left out with one note; the others count.
TEST_F(TexturePack, BadEntriesKeepTheirColors) {
    Bytes damaged = flat(1, 2, 3);
    // The bytes are spoiled before they are zipped, so the zip entry and its checksum are in order
    // and the failure comes from reading the PNG.
    for (size_t i = 40; i < damaged.size() - 20; ++i) damaged[i] ^= 0x5A;
    struct Case {
        std::string name, pack, reason;
    };
    // Every pack pairs an unusable stone texture with a good sand one, so a case shows both that
    // stone is left out and that the rest of the pack still loads.
    const std::vector<Case> cases = {
        {"damaged", zipOf("dmg", {{kBlock + "stone.png", damaged}, {kBlock + "sand.png", flat(5, 6, 7)}}),
         "not a readable PNG picture"},
        {"odd size",
         zipOf("odd", {{kBlock + "stone.png", png(16, 20, [](int, int, uint8_t*) {})},
                       {kBlock + "sand.png", flat(5, 6, 7)}}),
         "neither square nor a strip"},
        {"bomb",
         zipOf("bomb", {{kBlock + "stone.png", Bytes(kMaxTextureBytes + 1, 0)},
                        {kBlock + "sand.png", flat(5, 6, 7)}}),
         "larger than a texture can be"},
        // Inflated no further than the 100 bytes its headers claim.
        {"lying bomb", lyingZip("lying", 64u << 20, 100), "damaged in the zip file"},
        {"lying size", lyingZip("lying2", 1000, 10), "damaged in the zip file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tu::resetGlobals();
        // The stone colour is looked up before apply() is called, so the lookups have to be
        // restarted here after the reset of the globals.
        resetBlockSlots();
        const std::vector<int> stone = namedColor("minecraft:stone");
        std::string out;
        // A bad entry does not refuse the pack: the call still succeeds, unlike for an unreadable
        // zip.
        ASSERT_TRUE(apply({c.pack}, &out));
        const std::vector<std::string> lines = tu::splitLines(out);
        ASSERT_EQ(lines.size(), 3u) << out;
        EXPECT_EQ(lines[0], "Note: 1 textures could not be read; their blocks keep their colours.");
        EXPECT_EQ(lines[1].rfind(c.pack + ": " + kBlock + "stone.png: " + c.reason, 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "Loaded 1 block textures from " + c.pack);
        EXPECT_EQ(namedColor("minecraft:stone"), stone);
        EXPECT_EQ(namedColor("minecraft:sand"), (std::vector<int>{5, 6, 7, 255}));
    }
}

// Names are looked up exactly as built: an entry reaching the texture by
// "..", or out of the pack, is never read nor written anywhere.
TEST_F(TexturePack, NamesWithDotsAreNotFollowed) {
    // With the dots resolved this name would be the stone texture itself, so a changed stone
    // colour would mean that paths are normalised.
    const std::string pack = zipOf("dots", {{kBlock + "../block/stone.png", flat(9, 9, 9)},
                                            {"../../escape.png", flat(9, 9, 9)},
                                            {"/tmp/escape.png", flat(9, 9, 9)}});
    const std::string dir = pack.substr(0, pack.rfind('/'));
    resetBlockSlots();
    const std::vector<int> stone = namedColor("minecraft:stone");
    std::string out;
    // A pack without a single usable texture is accepted with a note, not refused.
    ASSERT_TRUE(apply({pack}, &out));
    EXPECT_NE(out.find("Note: no block textures found"), std::string::npos) << out;
    EXPECT_EQ(namedColor("minecraft:stone"), stone);
    // The zip is alone in its fresh directory, so a file unpacked beside it would appear in this
    // listing.
    EXPECT_EQ(tu::listDir(dir), std::vector<std::string>{"pack.zip"});
}
