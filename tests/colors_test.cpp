// The colour tables: defaults, the colours file reader and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colors/block_appearances.h"
#include "colors/block_slots.h"
#include "colors/colors.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

// Holds the expected first six bytes of one row of the colour table. The fields are int so that
// gtest prints a mismatch as a number, while the table itself stores uint8_t. Brightness is listed
// too, although the plain id lines in these tests never carry it: it has to come out of the three
// colour channels.
struct Entry {
    int id, r, g, b, a, noise, brightness;
};

// Checks one row of the global table. The EXPECT macros do not stop the test, so one run reports
// every wrong channel of the row, and the trace adds the block id, which the values alone would
// not show.
void expectEntry(const Entry& e) {
    SCOPED_TRACE("block " + std::to_string(e.id));
    const uint8_t* c = colors[e.id];
    EXPECT_EQ(c[PRED], e.r);
    EXPECT_EQ(c[PGREEN], e.g);
    EXPECT_EQ(c[PBLUE], e.b);
    EXPECT_EQ(c[PALPHA], e.a);
    EXPECT_EQ(c[NOISE], e.noise);
    EXPECT_EQ(c[BRIGHTNESS], e.brightness);
}

// Returns the full path as a string. Callers keep it in a variable, because the pointer from
// c_str() is only valid while that string lives.
std::string writeText(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    wb::writeText(path, text);
    return path;
}

}  // namespace

// Pins the formula at its ends and for single channels. Pure red, green and blue give 123, 197 and
// 102, which add up to 422 while white gives 255, so a plain weighted sum of the channels cannot
// pass.
TEST(ColorBrightness, Examples) {
    const struct {
        int r, g, b, expected;
    } cases[] = {
        {0, 0, 0, 0},     {255, 255, 255, 255}, {255, 0, 128, 134}, {10, 20, 30, 20},
        {1, 2, 3, 2},     {102, 142, 62, 123},  {54, 135, 40, 109}, {110, 166, 68, 142},
        {255, 0, 0, 123}, {0, 255, 0, 197},     {0, 0, 255, 102},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colorBrightness(c.r, c.g, c.b), c.expected) << c.r << "," << c.g << "," << c.b;
}

// Samples rows across the id range, with alpha from 0 to 255. Rows 235 and 31 hold alpha 254,
// which the header of the dump asks users to leave as it is.
TEST(DefaultColors, SpotChecks) {
    tu::resetGlobals();
    const Entry entries[] = {
        {0, 255, 255, 255, 0, 0, 255},    {1, 128, 128, 128, 255, 16, 128},
        {2, 102, 142, 62, 255, 14, 123},  {8, 38, 92, 225, 36, 0, 116},
        {18, 54, 135, 40, 180, 12, 109},  {20, 255, 255, 255, 40, 0, 255},
        {31, 110, 166, 68, 254, 12, 142}, {50, 245, 220, 50, 200, 0, 208},
        {85, 137, 112, 65, 225, 0, 112},  {122, 20, 18, 29, 255, 0, 20},
        {231, 44, 84, 44, 160, 20, 70},   {235, 115, 115, 115, 254, 26, 115},
        {240, 244, 137, 54, 255, 0, 160}, {254, 32, 27, 27, 255, 0, 28},
    };
    for (const auto& e : entries) expectEntry(e);
}

// Ids without a default must be zero in all eight bytes, and the rows with a default must carry
// the brightness that colorBrightness gives. A default added to or dropped from the table needs a
// matching change to the list here.
TEST(DefaultColors, UnlistedIdsAreZeroAndBrightnessFollowsTheFormula) {
    tu::resetGlobals();
    std::vector<int> unlisted = {19, 36, 47, 68, 69, 70, 72, 77, 255};
    for (int id = 123; id <= 230; ++id) unlisted.push_back(id);
    for (int id : unlisted) {
        for (int k = 0; k < 8; ++k) EXPECT_EQ(colors[id][k], 0) << "id " << id << " byte " << k;
    }
    // The count finds a row that lost its default, which the first loop cannot see. The list has 9
    // single ids plus 108 from 123 to 230, so 256 - 117 = 139 rows must have a nonzero colour or
    // alpha. Id 0 is among them, since its alpha is 0 but its colour is white.
    int listed = 0;
    for (int id = 0; id < 256; ++id) {
        const uint8_t* c = colors[id];
        EXPECT_EQ(c[6], 0) << id;
        EXPECT_EQ(c[7], 0) << id;
        if (c[PRED] || c[PGREEN] || c[PBLUE] || c[PALPHA]) {
            ++listed;
            EXPECT_EQ(c[BRIGHTNESS], colorBrightness(c[PRED], c[PGREEN], c[PBLUE])) << id;
        }
    }
    EXPECT_EQ(listed, 256 - int(unlisted.size()));
}

// The whole table is overwritten first, so loadColors has to write every byte again, including the
// zeros of ids without a default and the two unused bytes of each row. Setting only the rows that
// have a default would leave 0x5A behind.
TEST(DefaultColors, LoadColorsRestoresAChangedTable) {
    tu::resetGlobals();
    uint8_t before[256][8];
    memcpy(before, colors, sizeof before);
    memset(colors, 0x5A, sizeof colors);
    loadColors();
    EXPECT_EQ(memcmp(before, colors, sizeof before), 0);
}

namespace {

// One colours file and what reading it must do. Ids that are not in the changed list are expected
// to keep their defaults, so an empty list means that the file must leave the table untouched.
struct FileCase {
    const char* name;
    std::string content;
    std::string output;          // exactly what the reader prints
    std::vector<Entry> changed;  // entries that must hold these values
};

}  // namespace

// Rules for lines that start with a plain id. A line needs five tokens after the id's own, except
// that the line feed can make up the last one: in "40 \n" it stands alone after the blank and
// reads as noise 0, while in "40\n" it belongs to the 40 and a value is lacking. Rejected lines
// are reported but do not end the reading, and the call still returns true.
TEST(ColorsFile, LineRules) {
    // With 499 characters the comment fills one piece exactly, so the text behind it on the same
    // line starts a new piece. That piece has no # in front and is read as a line for block 12.
    const std::string longComment = "#" + std::string(498, 'x');  // one full 499-character piece
    // Brightness is taken from the clamped values: 300 and -4 become 255 and 0, and 255, 0, 128
    // gives 134. A word reads as 0, which is why "stone" is reported as block id 0, just like an
    // empty line.
    const FileCase cases[] = {
        {"comments only", "# a comment\n \t # indented comment\n#\n", "", {}},
        {"leading blanks and clamping", "  1 300 -4 128 255 10\n", "", {{1, 255, 0, 128, 255, 10, 134}}},
        {"four values", "2 10 20 30\n", "Too few arguments for block 2, ignoring line.\n", {}},
        {"line feed inside the last token",
         "2 10 20 30 40\n",
         "Too few arguments for block 2, ignoring line.\n",
         {}},
        {"blank before the line end", "2 10 20 30 40 \n", "", {{2, 10, 20, 30, 40, 0, 20}}},
        {"tabs and trailing words", "3\t1\t2\t3\t4\t5 and more words\n", "", {{3, 1, 2, 3, 4, 5, 2}}},
        {"invalid ids",
         "0 1 2 3 4 5\n256 1 2 3 4 5\n-3 1 2 3 4 5\nstone 1 2 3 4 5\n",
         "Skipping invalid blockid 0 in colors file\n"
         "Skipping invalid blockid 256 in colors file\n"
         "Skipping invalid blockid -3 in colors file\n"
         "Skipping invalid blockid 0 in colors file\n",
         {}},
        {"empty line", "\n", "Skipping invalid blockid 0 in colors file\n", {}},
        {"id 255 is accepted", "255 1 1 1 1 1\n", "", {{255, 1, 1, 1, 1, 1, 1}}},
        {"later line wins", "4 1 1 1 1 1\n4 9 9 9 9 9\n", "", {{4, 9, 9, 9, 9, 9, 9}}},
        {"last line without line end", "5 7 8 9 10 11", "", {{5, 7, 8, 9, 10, 11, 7}}},
        {"carriage return ends a number", "9 1 2 3 4 5\r\n", "", {{9, 1, 2, 3, 4, 5, 2}}},
        {"carriage return inside the last token",
         "9 1 2 3 4\r\n",
         "Too few arguments for block 9, ignoring line.\n",
         {}},
        {"non-numeric values read as zero", "6 red 2 x3 +4 -\n", "", {{6, 0, 2, 0, 4, 0, 1}}},
        {"long line read in pieces", longComment + "12 1 2 3 4 5\n", "", {{12, 1, 2, 3, 4, 5, 2}}},
        {"too few then valid",
         "7 1\n7 50 60 70 80 90\n",
         "Too few arguments for block 7, ignoring line.\n",
         {{7, 50, 60, 70, 80, 90, 59}}},
    };
    const std::string dir = wb::tempDir("colorsfile");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader changes only the rows that a file names, so without a reset the rows set by
        // one case would show up as unexpected changes in the next.
        tu::resetGlobals();
        uint8_t defaults[256][8];
        memcpy(defaults, colors, sizeof defaults);
        const std::string path = writeText(dir, "colors.txt", c.content);
        // Starts as false, so that only the return value of the call can make the check below
        // pass.
        bool ok = false;
        const std::string out = tu::capture([&] { ok = loadColorsFromFile(path.c_str()); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, c.output);
        for (const auto& e : c.changed) {
            expectEntry(e);
            // Copies the accepted row into the expected table, so that the memcmp after the loop
            // covers all other rows. Only six bytes are copied, which keeps bytes 6 and 7 of this
            // row under comparison as well.
            memcpy(defaults[e.id], colors[e.id], 6);
        }
        // Nothing else changed.
        EXPECT_EQ(memcmp(defaults, colors, sizeof defaults), 0);
    }
}

namespace {

// A case of block lines: every entry named takes the one colour given, and
// nothing else changes.
struct BlockCase {
    const char* name;
    std::string content;
    std::string output;
    std::vector<int> cells;                   // cell values set
    std::vector<std::pair<int, int>> blocks;  // id:data whose appearance is set
    std::array<int, 6> color;                 // red, green, blue, alpha, noise, brightness
};

// Works for a row of the cell table and for an appearance, as both hold red, green, blue, alpha,
// noise and brightness at offsets 0 to 5. It goes by position and not by the named offsets, so it
// depends on that order.
void expectColor(const uint8_t* entry, const std::array<int, 6>& color) {
    for (int k = 0; k < 6; ++k) EXPECT_EQ(entry[k], color[size_t(k)]) << "byte " << k;
}

}  // namespace

// Rules for lines of the form id:data or id:*. Such a line sets a cell of the colour table if the
// block is drawn as one, and otherwise its entry in g_AppearanceColors. 35:14 lands in cell 253,
// while 1:1 has no cell and sets an appearance.
TEST(ColorsFile, BlockAndDataLines) {
    const std::string many = "\t35:14\t1\t2\t3\t4\t5 and more words\n";
    // The cells that 35:* has to reach: data value 0 is the plain id 35, and the other 15 data
    // values are the cells 240 to 254.
    std::vector<int> wool = {35};
    for (int cell = 240; cell <= 254; ++cell) wool.push_back(cell);
    // Lines with a data value may carry a sixth number as brightness, clamped like the others; a
    // word or a bare line end there leaves the computed value, 20 for 10, 20, 30. The star form
    // takes the data values that exist and is silent about the rest: 5:* sets cell 5 and five
    // appearances. A data value must be a whole number from 0 to 15 or a lone star, otherwise the
    // block is invalid; a well-formed block that the game lacks is reported as unknown instead.
    const BlockCase cases[] = {
        {"wool by data value is its McRegion kind", "35:14 1 2 3 4 5\n", "", {253}, {}, {1, 2, 3, 4, 5, 2}},
        {"data 0 is the plain id", "35:0 1 2 3 4 5\n", "", {35}, {}, {1, 2, 3, 4, 5, 2}},
        {"tabs, leading blanks and trailing words", many, "", {253}, {}, {1, 2, 3, 4, 5, 2}},
        {"block 234 of Anvil worlds", "234:0 10 20 30 40 50\n", "", {}, {{234, 0}}, {10, 20, 30, 40, 50, 20}},
        {"plain 234 stays the wooden half-step",
         "234 10 20 30 40 50\n",
         "",
         {234},
         {},
         {10, 20, 30, 40, 50, 20}},
        {"data value McRegion did not have",
         "1:1 10 20 30 40 50\n",
         "",
         {},
         {{1, 1}},
         {10, 20, 30, 40, 50, 20}},
        {"stained glass is not the locked chest", "95:3 9 9 9 9 9\n", "", {}, {{95, 3}}, {9, 9, 9, 9, 9, 9}},
        {"double slab drawn as planks", "43:2 7 7 7 7 7\n", "", {5}, {}, {7, 7, 7, 7, 7, 7}},
        {"brightness given", "1:1 10 20 30 40 50 99\n", "", {}, {{1, 1}}, {10, 20, 30, 40, 50, 99}},
        {"brightness clamped", "1:1 10 20 30 40 50 300\n", "", {}, {{1, 1}}, {10, 20, 30, 40, 50, 255}},
        {"a word is no brightness",
         "1:1 10 20 30 40 50 bright\n",
         "",
         {},
         {{1, 1}},
         {10, 20, 30, 40, 50, 20}},
        {"a line end is no brightness",
         "1:1 10 20 30 40 50 \r\n",
         "",
         {},
         {{1, 1}},
         {10, 20, 30, 40, 50, 20}},
        {"every data value of wool", "35:* 1 2 3 4 5\n", "", wool, {}, {1, 2, 3, 4, 5, 2}},
        {"every data value of planks",
         "5:* 1 2 3 4 5\n",
         "",
         {5},
         {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}},
         {1, 2, 3, 4, 5, 2}},
        {"later line wins across the forms",
         "253 1 1 1 1 1\n35:14 9 9 9 9 9\n",
         "",
         {253},
         {},
         {9, 9, 9, 9, 9, 9}},
        {"invalid blocks",
         "35:16 1 2 3 4 5\n256:0 1 2 3 4 5\n0:0 1 2 3 4 5\n-3:* 1 2 3 4 5\n35: 1 2 3 4 5\n"
         "35:x 1 2 3 4 5\n35:1x 1 2 3 4 5\n35:*1 1 2 3 4 5\n35:99999999999 1 2 3 4 5\n",
         "Skipping invalid block 35:16 in colors file\n"
         "Skipping invalid block 256:0 in colors file\n"
         "Skipping invalid block 0:0 in colors file\n"
         "Skipping invalid block -3:* in colors file\n"
         "Skipping invalid block 35: in colors file\n"
         "Skipping invalid block 35:x in colors file\n"
         "Skipping invalid block 35:1x in colors file\n"
         "Skipping invalid block 35:*1 in colors file\n"
         "Skipping invalid block 35:99999999999 in colors file\n",
         {},
         {},
         {}},
        {"blocks the game does not have",
         "253:0 1 2 3 4 5\n254:* 1 2 3 4 5\n1:7 1 2 3 4 5\n",
         "Skipping unknown block 253:0 in colors file\n"
         "Skipping unknown block 254:* in colors file\n"
         "Skipping unknown block 1:7 in colors file\n",
         {},
         {},
         {}},
        {"too few values",
         "35:14 1 2 3 4\n35:* 1\n1:1\n",
         "Too few arguments for block 35:14, ignoring line.\n"
         "Too few arguments for block 35:*, ignoring line.\n"
         "Too few arguments for block 1:1, ignoring line.\n",
         {},
         {},
         {}},
    };
    const std::string dir = wb::tempDir("colorsblocks");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tu::resetGlobals();
        uint8_t cells[256][8];
        memcpy(cells, colors, sizeof cells);
        // Both tables are copied before the read, since a line may go to either one, and a colour
        // that ends up in the wrong table must be noticed.
        std::vector<std::array<uint8_t, 8>> appearances = g_AppearanceColors;
        const std::string path = writeText(dir, "colors.txt", c.content);
        bool ok = false;
        const std::string out = tu::capture([&] { ok = loadColorsFromFile(path.c_str()); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, c.output);
        // Cells are checked and then copied into the expected table, as in the test of the plain
        // id lines.
        for (int cell : c.cells) {
            SCOPED_TRACE("cell " + std::to_string(cell));
            expectColor(colors[cell], c.color);
            memcpy(cells[cell], colors[cell], 6);
        }
        for (const auto& b : c.blocks) {
            SCOPED_TRACE("block " + std::to_string(b.first) + ":" + std::to_string(b.second));
            // Turns id and data value into the index of the appearance. The pairs listed in the
            // cases must have one, because the index is used on the vector without a further
            // check.
            const uint16_t a = kNumericAppearance[b.first][b.second];
            expectColor(g_AppearanceColors[a].data(), c.color);
            appearances[a] = g_AppearanceColors[a];
        }
        // Nothing else changed.
        EXPECT_EQ(memcmp(cells, colors, sizeof cells), 0);
        // With the named appearances taken over above, any other difference means that a line
        // touched an appearance it did not name.
        EXPECT_TRUE(appearances == g_AppearanceColors);
    }
    tu::resetGlobals();
}

// A row has eight bytes but a line of the file supplies only the first six. Marking bytes 6 and 7
// with nonzero values shows that the reader leaves them alone, which their default of zero could
// not show.
TEST(ColorsFile, UnusedBytesAreKept) {
    tu::resetGlobals();
    colors[10][6] = 0xAB;
    colors[10][7] = 0xCD;
    const std::string path = writeText(wb::tempDir("colorsbytes"), "c.txt", "10 1 2 3 4 5\n");
    ASSERT_TRUE(loadColorsFromFile(path.c_str()));
    expectEntry({10, 1, 2, 3, 4, 5, 2});
    EXPECT_EQ(colors[10][6], 0xAB);
    EXPECT_EQ(colors[10][7], 0xCD);
    colors[10][6] = colors[10][7] = 0;
}

// A file that cannot be opened is reported through the return value alone: nothing is printed and
// the table stays as it was. The flag starts as true so that the false must come from the call.
TEST(ColorsFile, MissingFileFailsSilently) {
    tu::resetGlobals();
    uint8_t before[256][8];
    memcpy(before, colors, sizeof before);
    const std::string path = wb::tempDir("colorsmissing") + "/none.txt";
    bool ok = true;
    const std::string out = tu::capture([&] { ok = loadColorsFromFile(path.c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "");
    EXPECT_EQ(memcmp(before, colors, sizeof before), 0);
}

// Compares the dump line by line with the table in memory. The index i runs on through both parts
// of the file, so an extra or absent line shifts everything after it and shows up as a mismatch.
TEST(ColorsDump, LayoutOfTheDefaultTable) {
    tu::resetGlobals();
    const std::string path = wb::tempDir("dump") + "/defaultcolors.txt";
    ASSERT_TRUE(dumpColorsToFile(path.c_str()));
    const std::string text = tu::slurp(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto l = tu::splitLines(text);
    // The 8 lines of the header, 17 column headers and 254 data lines make 279 lines, at indexes 0
    // to 278. Asking for more than that makes sure that the title of the second part can be read
    // at index 279.
    ASSERT_GT(l.size(), 8u + 17u + 254u);

    const std::string wiki1 = "# For Block IDs see ";
    EXPECT_EQ(l[0].compare(0, wiki1.size(), wiki1), 0) << l[0];
    EXPECT_EQ(l[1],
              "# Note that noise or alpha (or both) do not work for a few blocks like snow, "
              "torches, fences, steps, ...");
    EXPECT_EQ(l[2],
              "# Actually, if you see any block has an alpha value of 254 you should leave it "
              "that way to prevent black artifacts.");
    EXPECT_EQ(l[3],
              "# If you want to set alpha of grass to <255, use -blendall or you won't get "
              "what you expect.");
    EXPECT_EQ(l[4], "# Noise is supposed to look normal using -noise 10");
    const std::string wool =
        "# Dyed wool ranges from ID 240 to 254, it's orange to black in the order described at ";
    EXPECT_EQ(l[5].compare(0, wool.size(), wool), 0) << l[5];
    EXPECT_EQ(l[6], "# half-steps of sand, wood and cobblestone are 233 to 235");
    EXPECT_EQ(l[7], "");

    // Column headers before ids 1, 16, ..., 241; one data line per id 1..254.
    size_t i = 8;
    for (int id = 1; id <= 254; ++id) {
        // Gives a header for ids 1, 16, 31 and so on up to 241, which is 17 in all, each followed
        // by at most 15 data lines.
        if (id % 15 == 1) {
            ASSERT_LT(i, l.size());
            EXPECT_EQ(l[i++], "#ID    R   G   B    A  Noise") << "before id " << id;
        }
        ASSERT_LT(i, l.size());
        char expected[64];
        // The widths are minimums that keep the columns aligned for values up to 255. Brightness
        // is not written, so a reader has to compute it again from the colour.
        snprintf(expected, sizeof expected, "%3d  %3d %3d %3d  %3d  %3d", id, colors[id][PRED],
                 colors[id][PGREEN], colors[id][PBLUE], colors[id][PALPHA], colors[id][NOISE]);
        EXPECT_EQ(l[i++], expected);
    }
    // Two literal lines as a check of the format itself.
    EXPECT_EQ(l[9], "  1  128 128 128  255   16");
    EXPECT_NE(std::find(l.begin(), l.end(), "254   32  27  27  255    0"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "200    0   0   0    0    0"), l.end());

    // Then the blocks kept in their appearance, a column header before every
    // 15 of them.
    EXPECT_EQ(
        l[i++],
        "# Blocks of Anvil worlds not drawn as one of the ids above, by block id and data value (ID:DATA)");
    // Lines come in groups of 16, a column header and then 15 blocks, so n counts from the start
    // of this part while i stays the index in the whole file.
    for (size_t n = 0; i < l.size(); ++n, ++i) {
        if (n % 16 == 0) {
            EXPECT_EQ(l[i], "#ID:DATA  R   G   B    A  Noise") << "line " << i;
            continue;
        }
        int id = -1, data = -1;
        ASSERT_EQ(sscanf(l[i].c_str(), "%d:%d", &id, &data), 2) << l[i];
        // A block drawn as a cell already has its line in the first part. Listing it here as well
        // would give one colour two lines, and the later one would win when the file is read.
        EXPECT_EQ(colorPlaceOf(id, data).kind, ColorPlace::kAppearance) << l[i];
    }
    // Index 279 is the title of this part and 280 its first column header, so 281 is the first
    // block.
    EXPECT_EQ(l[281], "  1:1   153 113  98  255    1");
    EXPECT_NE(std::find(l.begin(), l.end(), " 95:0   255 255 255   64    0"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "234:0    25  25  29  255    0"), l.end());
    EXPECT_EQ(l.back(), "255:3    86  71  87  255    6");
}

// Fills both tables with patterns, dumps them, overwrites them, reads the dump back and dumps
// again. The reader must accept each form that the dump writes, and no value may be lost or moved
// to another row on the way.
TEST(ColorsDump, RoundTripThroughTheFile) {
    tu::resetGlobals();
    // Tables with every value in use, one all-zero entry and one opaque entry.
    for (int id = 1; id <= 254; ++id) {
        uint8_t* c = colors[id];
        // The casts wrap at 256, for example id 40 gives red 280 - 256 = 24. Since 7 is odd, no
        // two of these ids share a red value, so rows that were swapped would be noticed.
        c[PRED] = uint8_t(id * 7);
        c[PGREEN] = uint8_t(255 - id);
        c[PBLUE] = uint8_t(id * 13 + 5);
        c[PALPHA] = uint8_t(id * 3);
        c[NOISE] = uint8_t(id / 2);
        // Has to be the computed value, as the file does not hold brightness. Any other number
        // would not come back from the reader.
        c[BRIGHTNESS] = colorBrightness(c[PRED], c[PGREEN], c[PBLUE]);
    }
    // Still fits the formula, because black has brightness 0.
    memset(colors[100], 0, 8);
    colors[85][PALPHA] = 255;
    for (size_t a = 0; a < g_AppearanceColors.size(); ++a) {
        const uint8_t r = uint8_t(a * 11), g = uint8_t(a * 5 + 3), b = uint8_t(255 - a);
        // Appearances follow the same rule: brightness is computed from the colour, and the last
        // two bytes are not part of the file.
        g_AppearanceColors[a] = {r, g, b, uint8_t(a * 3), uint8_t(a % 31), colorBrightness(r, g, b), 0, 0};
    }
    uint8_t written[256][8];
    memcpy(written, colors, sizeof written);
    const std::vector<std::array<uint8_t, 8>> writtenAppearances = g_AppearanceColors;

    const std::string dir = wb::tempDir("roundtrip");
    const std::string first = dir + "/colors.txt", second = dir + "/again.txt";
    ASSERT_TRUE(dumpColorsToFile(first.c_str()));
    // A filler that differs from the patterns in most places marks what the reader did not write.
    // It must come after the copies and the first dump, which need the real values.
    memset(colors, 0x77, sizeof colors);
    for (auto& e : g_AppearanceColors) e.fill(0x77);
    bool ok = false;
    const std::string out = tu::capture([&] { ok = loadColorsFromFile(first.c_str()); });
    EXPECT_TRUE(ok);
    // The empty line after the header reads as block id 0; every other line is taken.
    EXPECT_EQ(out, "Skipping invalid blockid 0 in colors file\n");
    ASSERT_TRUE(dumpColorsToFile(second.c_str()));
    // Equal texts show that a dump of a table that was read from a dump changes nothing.
    EXPECT_EQ(tu::slurp(first), tu::slurp(second));

    for (int id = 1; id <= 254; ++id)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(colors[id][k], written[id][k]) << id << "/" << k;
    // Ids 0 and 255 are not in the file.
    EXPECT_EQ(colors[0][PRED], 0x77);
    // The reader would accept a line for id 255, but the dump ends at 254, so the filler stays.
    EXPECT_EQ(colors[255][PRED], 0x77);
    // Every appearance that holds the colour of a block is read back; the
    // others belong to blocks drawn as a cell value and are not in the file.
    std::vector<bool> held(g_AppearanceColors.size(), false);
    for (int id = 1; id < 256; ++id)
        for (int data = 0; data < 16; ++data) {
            const ColorPlace place = colorPlaceOf(id, data);
            // Both conditions are needed. The first leaves out pairs without an appearance, and
            // the second leaves out those whose colour is kept in a cell, even if they have an
            // appearance too. Several pairs may mark the same index.
            if (kNumericAppearance[id][data] != kNoAppearance && place.kind == ColorPlace::kAppearance)
                held[size_t(place.index)] = true;
        }
    // Held appearances must have their old six bytes back and the others must still show the
    // filler, so an appearance written by mistake fails as well as one that was not read.
    for (size_t a = 0; a < held.size(); ++a)
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ(g_AppearanceColors[a][k], held[a] ? writtenAppearances[a][k] : 0x77)
                << kAppearanceRows[a].name << "/" << k;
    // Takes the patterns and the filler out of the global tables, which outlive this test.
    tu::resetGlobals();
}

// The directories in this path do not exist. The dump must not create them, and it reports the
// failure only by returning false, without printing.
TEST(ColorsDump, UnwritablePathFails) {
    tu::resetGlobals();
    const std::string path = wb::tempDir("dumpfail") + "/no/such/dir/colors.txt";
    bool ok = true;
    const std::string out = tu::capture([&] { ok = dumpColorsToFile(path.c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "");
}
