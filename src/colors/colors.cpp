#include "colors/colors.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/numbers.h"
#include "colors/block_appearances.h"
#include "colors/block_slots.h"

uint8_t colors[256][8];
std::vector<std::array<uint8_t, 8>> g_AppearanceColors;

uint8_t colorBrightness(int r, int g, int b) {
    double v = std::sqrt(0.236 * r * r + 0.601 * g * g + 0.163 * b * b);
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
}

namespace {

// Built-in colours: id, red, green, blue, alpha, noise amount.
// Ids 231..254 are the kinds the chunk decoder derives from data values.
// clang-format off
const uint8_t kDefaultColors[][6] = {
    {  0, 255, 255, 255,   0,  0},  // air
    {  1, 128, 128, 128, 255, 16},  // stone
    {  2, 102, 142,  62, 255, 14},  // grass
    {  3, 134,  96,  67, 255, 22},  // dirt
    {  4, 115, 115, 115, 255, 24},  // cobblestone
    {  5, 157, 128,  79, 255, 11},  // wooden planks
    {  6, 120, 120, 120,   0,  0},  // sapling
    {  7,  84,  84,  84, 255,  0},  // bedrock
    {  8,  38,  92, 225,  36,  0},  // water (flowing)
    {  9,  38,  92, 225,  36,  0},  // water
    { 10, 255,  90,   0, 255,  0},  // lava (flowing)
    { 11, 255,  90,   0, 255,  0},  // lava
    { 12, 220, 212, 160, 255, 14},  // sand
    { 13, 136, 126, 126, 255, 24},  // gravel
    { 14, 143, 140, 125, 255,  0},  // gold ore
    { 15, 136, 130, 127, 255,  0},  // iron ore
    { 16, 115, 115, 115, 255,  0},  // coal ore
    { 17, 102,  81,  51, 255,  0},  // log
    { 18,  54, 135,  40, 180, 12},  // leaves
    { 20, 255, 255, 255,  40,  0},  // glass
    { 21, 102, 112, 134, 255, 10},  // lapis lazuli ore
    { 22,  29,  71, 165, 255,  5},  // lapis lazuli block
    { 23, 107, 107, 107, 255,  0},  // dispenser
    { 24, 218, 210, 158, 255,  7},  // sandstone
    { 25, 100,  67,  50, 255, 10},  // note block
    { 26, 175, 116, 116, 254,  0},  // bed
    { 27, 160, 134,  72, 250,  0},  // powered rail
    { 28, 120, 114,  92, 250,  0},  // detector rail
    { 29, 106, 102,  95, 255,  0},  // sticky piston
    { 30, 220, 220, 220, 190,  0},  // cobweb
    { 31, 110, 166,  68, 254, 12},  // tall grass
    { 32, 123,  79,  25, 254, 25},  // dead bush
    { 33, 106, 102,  95, 255,  0},  // piston
    { 34, 153, 129,  89, 255,  0},  // piston head
    { 35, 222, 222, 222, 255,  0},  // wool (white)
    { 37, 255, 255,   0, 254,  0},  // dandelion
    { 38, 255,   0,   0, 254,  0},  // rose
    { 39, 128, 100,   0, 254,  0},  // brown mushroom
    { 40, 140,  12,  12, 254,  0},  // red mushroom
    { 41, 231, 165,  45, 255,  0},  // gold block
    { 42, 191, 191, 191, 255,  0},  // iron block
    { 43, 200, 200, 200, 255,  0},  // double step
    { 44, 200, 200, 200, 254,  0},  // step
    { 45, 170,  86,  62, 255,  0},  // bricks
    { 46, 160,  83,  65, 255,  0},  // TNT
    { 48,  90, 108,  90, 255, 27},  // moss stone
    { 49,  26,  11,  43, 255,  0},  // obsidian
    { 50, 245, 220,  50, 200,  0},  // torch
    { 51, 255, 170,  30, 200,  0},  // fire
    { 52,  20, 170, 200, 255,  0},  // monster spawner
    { 53, 157, 128,  79, 255,  0},  // wooden stairs
    { 54, 125,  91,  38, 255,  0},  // chest
    { 55, 200,  10,  10, 200,  0},  // redstone wire
    { 56, 129, 140, 143, 255,  0},  // diamond ore
    { 57,  45, 166, 152, 255,  0},  // diamond block
    { 58, 114,  88,  56, 255,  0},  // crafting table
    { 59, 146, 192,   0, 255,  0},  // crops
    { 60,  95,  58,  30, 255,  0},  // farmland
    { 61,  96,  96,  96, 255,  0},  // furnace
    { 62,  96,  96,  96, 255,  0},  // burning furnace
    { 63, 111,  91,  54, 255,  0},  // sign post
    { 64, 136, 109,  67, 255,  0},  // wooden door
    { 65, 181, 140,  64,  32,  0},  // ladder
    { 66, 140, 134,  72, 250,  0},  // rails
    { 67, 115, 115, 115, 255,  0},  // cobblestone stairs
    { 71, 191, 191, 191, 255,  0},  // iron door
    { 73, 131, 107, 107, 255,  0},  // redstone ore
    { 74, 131, 107, 107, 255,  0},  // glowing redstone ore
    { 75, 181, 100,  44, 254,  0},  // redstone torch (off)
    { 76, 255,   0,   0, 254,  0},  // redstone torch (on)
    { 78, 245, 246, 245, 254, 13},  // snow
    { 79, 125, 173, 255, 159,  7},  // ice
    { 80, 250, 250, 250, 255,  0},  // snow block
    { 81,  25, 120,  25, 255,  0},  // cactus
    { 82, 151, 157, 169, 255,  0},  // clay
    { 83, 183, 234, 150, 255,  0},  // sugar cane
    { 84, 100,  67,  50, 255,  0},  // jukebox
    { 85, 137, 112,  65, 225,  0},  // fence
    { 86, 197, 120,  23, 255,  0},  // pumpkin
    { 87, 110,  53,  51, 255, 16},  // netherrack
    { 88,  84,  64,  51, 255,  7},  // soul sand
    { 89, 137, 112,  64, 255, 11},  // glowstone
    { 90,   0,  42, 255, 127,  0},  // portal
    { 91, 185, 133,  28, 255,  0},  // jack-o-lantern
    { 92, 228, 205, 206, 255,  7},  // cake
    { 93, 151, 147, 147, 255,  2},  // repeater (off)
    { 94, 161, 147, 147, 255,  2},  // repeater (on)
    { 95, 125,  91,  38, 255,  0},  // locked chest
    { 96, 126,  93,  45, 240,  5},  // trapdoor
    { 97, 128, 128, 128, 255, 16},  // hidden silverfish
    { 98, 122, 122, 122, 255,  7},  // stone bricks
    { 99, 141, 106,  83, 255,  0},  // huge brown mushroom
    {100, 182,  37,  36, 255,  6},  // huge red mushroom
    {101, 109, 108, 106, 254,  6},  // iron bars
    {102, 255, 255, 255,  40,  0},  // glass pane
    {103, 151, 153,  36, 255, 10},  // melon
    {104, 115, 170,  73, 254,  0},  // pumpkin stem
    {105, 115, 170,  73, 254,  0},  // melon stem
    {106,  51, 130,  36, 180, 12},  // vines
    {107, 137, 112,  65, 225,  0},  // fence gate
    {108, 170,  86,  62, 255,  0},  // brick stairs
    {109, 122, 122, 122, 255,  7},  // stone brick stairs
    {110, 140, 115, 119, 255, 14},  // mycelium
    {111,  85, 124,  60, 254,  0},  // lily pad
    {112,  54,  24,  30, 255,  7},  // nether brick
    {113,  54,  24,  30, 225,  0},  // nether brick fence
    {114,  54,  24,  30, 255,  0},  // nether brick stairs
    {115, 112,   8,  28, 254,  0},  // nether wart
    {116, 103,  64,  59, 255,  6},  // enchantment table
    {117, 124, 103,  81, 255, 25},  // brewing stand
    {118,  55,  55,  55, 255,  0},  // cauldron
    {119,  18,  16,  27, 127,  0},  // end portal
    {120,  89, 117,  96, 255,  6},  // end portal frame
    {121, 221, 223, 165, 255,  3},  // end stone
    {122,  20,  18,  29, 255,  0},  // dragon egg
    {231,  44,  84,  44, 160, 20},  // spruce leaves (leaves data 1 and 3)
    {232,  85, 124,  60, 170, 11},  // birch leaves (leaves data 2)
    {233, 218, 210, 158, 254,  7},  // sandstone half-step (step data 1)
    {234, 157, 128,  79, 254, 11},  // wooden half-step (step data 2)
    {235, 115, 115, 115, 254, 26},  // cobblestone half-step (step data 3)
    {236, 170,  86,  62, 254,  0},  // brick half-step (step data 4)
    {237, 122, 122, 122, 254,  7},  // stone brick half-step (step data 5)
    {238,  70,  50,  32, 255,  0},  // spruce log (log data 1)
    {239, 206, 206, 201, 255,  5},  // birch log (log data 2)
    {240, 244, 137,  54, 255,  0},  // orange wool (wool data 1)
    {241, 200,  75, 210, 255,  0},  // magenta wool (wool data 2)
    {242, 120, 158, 241, 255,  0},  // light blue wool (wool data 3)
    {243, 204, 200,  28, 255,  0},  // yellow wool (wool data 4)
    {244,  59, 210,  47, 255,  0},  // lime wool (wool data 5)
    {245, 237, 141, 164, 255,  0},  // pink wool (wool data 6)
    {246,  76,  76,  76, 255,  0},  // gray wool (wool data 7)
    {247, 168, 172, 172, 255,  0},  // light gray wool (wool data 8)
    {248,  39, 116, 149, 255,  0},  // cyan wool (wool data 9)
    {249, 133,  53, 195, 255,  0},  // purple wool (wool data 10)
    {250,  38,  51, 160, 255,  0},  // blue wool (wool data 11)
    {251,  85,  51,  27, 255,  0},  // brown wool (wool data 12)
    {252,  55,  77,  24, 255,  0},  // green wool (wool data 13)
    {253, 173,  44,  40, 255,  0},  // red wool (wool data 14)
    {254,  32,  27,  27, 255,  0},  // black wool (wool data 15)
};
// clang-format on

}  // namespace

bool hasBuiltInColor(int id) {
    for (const auto& e : kDefaultColors)
        if (e[0] == id) return true;
    return false;
}

void loadColors() {
    memset(colors, 0, sizeof(colors));
    for (const auto& e : kDefaultColors) {
        uint8_t* c = colors[e[0]];
        c[PRED] = e[1];
        c[PGREEN] = e[2];
        c[PBLUE] = e[3];
        c[PALPHA] = e[4];
        c[NOISE] = e[5];
        c[BRIGHTNESS] = colorBrightness(e[1], e[2], e[3]);
    }
    g_AppearanceColors.assign(kAppearanceCount, {});
    for (size_t i = 0; i < kAppearanceCount; ++i) {
        const AppearanceRow& row = kAppearanceRows[i];
        g_AppearanceColors[i] = {row.r, row.g, row.b, row.a, row.noise, colorBrightness(row.r, row.g, row.b)};
    }
}

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer with optional sign, up to the first non-digit; 0 when
// there are no digits. Large values saturate instead of overflowing.
int readInt(const char* p) {
    const int64_t v = readDecimal(p);
    return static_cast<int>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// Skips the rest of the current token, then the blanks and tabs after it.
const char* nextField(const char* p) {
    while (*p != '\0' && !isBlank(*p)) ++p;
    while (isBlank(*p)) ++p;
    return p;
}

// Reads the five values after the current field (red, green, blue, alpha,
// noise), each clamped to 0 .. 255, and leaves p at the last one.
// Returns false when the line ends before the fifth.
bool readFiveValues(const char*& p, uint8_t values[5]) {
    for (int i = 0; i < 5; ++i) {
        p = nextField(p);
        if (*p == '\0') return false;
        values[i] = clamp(readInt(p));
    }
    return true;
}

// Stores red, green, blue, alpha and noise in entry c, and the brightness
// bright, or the one of the colour when bright is negative.
void storeColor(uint8_t* c, const uint8_t values[5], int bright) {
    for (int i = 0; i < 5; ++i) c[i] = values[i];
    c[BRIGHTNESS] = bright >= 0 ? uint8_t(bright) : colorBrightness(values[0], values[1], values[2]);
}

// A line "ID R G B A NOISE": the colour of cell value ID.
void readCellLine(const char* p) {
    const int id = readInt(p);
    if (id < 1 || id > 255) {
        printf("Skipping invalid blockid %d in colors file\n", id);
        return;
    }
    uint8_t values[5];
    if (!readFiveValues(p, values)) {
        printf("Too few arguments for block %d, ignoring line.\n", id);
        return;
    }
    storeColor(colors[id], values, -1);
}

// Whether c ends the block of a line "ID:DATA ...". The line end does here,
// so that a message shows the block as written.
inline bool endsBlock(char c) { return c == '\0' || isBlank(c) || c == '\n' || c == '\r'; }

// Returns whether the game (up to 1.12) has a block of this id and data value.
inline bool isGameBlock(int id, int data) { return kNumericAppearance[id][data] != kNoAppearance; }

// The entry that holds the colour of a place.
// REQUIRES: loadColors has run.
uint8_t* entryOf(const ColorPlace& place) {
    return place.kind == ColorPlace::kCell ? colors[place.index]
                                           : g_AppearanceColors[size_t(place.index)].data();
}

// Reads the block of a line "ID:DATA ..." or "ID:* ...", colon being the
// ':' after the id, into the places its colour is kept: one for each data
// value the game has (every one for '*'). Returns false when the id is not
// 1 .. 255 or the data value is neither '*' nor 0 .. 15.
bool readBlockPlaces(const char* p, const char* colon, std::vector<ColorPlace>& places) {
    const int id = readInt(p);
    const char* d = colon + 1;
    int first = 0, last = 15;
    if (*d != '*' || !endsBlock(d[1])) {
        int data = 0;
        const char* e = d;
        for (; isDigit(*e); ++e)
            if (data < 16) data = data * 10 + (*e - '0');
        if (e == d || !endsBlock(*e)) return false;
        first = last = data;
    }
    if (id < 1 || id > 255 || last > 15) return false;
    for (int data = first; data <= last; ++data)
        if (isGameBlock(id, data)) places.push_back(colorPlaceOf(id, data));
    return true;
}

// The brightness given after the noise value: a number that starts at p,
// clamped to 0 .. 255; -1 when there is none (a word, the line end).
int readBrightness(const char* p) {
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    return isDigit(*digits) ? clamp(readInt(p)) : -1;
}

// A line "ID:DATA R G B A NOISE [BRIGHT]" or "ID:* ...": the colour of one
// block of the game and data value, or of every data value of the block.
void readBlockLine(const char* p, const char* colon) {
    const char* end = colon;
    while (!endsBlock(*end)) ++end;
    const std::string block(p, end);
    std::vector<ColorPlace> places;
    if (!readBlockPlaces(p, colon, places)) {
        printf("Skipping invalid block %s in colors file\n", block.c_str());
        return;
    }
    if (places.empty()) {
        printf("Skipping unknown block %s in colors file\n", block.c_str());
        return;
    }
    uint8_t values[5];
    if (!readFiveValues(p, values)) {
        printf("Too few arguments for block %s, ignoring line.\n", block.c_str());
        return;
    }
    const int bright = readBrightness(nextField(p));
    for (const ColorPlace& place : places) storeColor(entryOf(place), values, bright);
}

// One line of a colours file: a comment, a cell value's line or a block's.
void readColorLine(const char* line) {
    const char* p = line;
    while (isBlank(*p)) ++p;
    if (*p == '\0' || *p == '#') return;
    const char* q = (*p == '+' || *p == '-') ? p + 1 : p;
    while (isDigit(*q)) ++q;
    if (*q == ':')
        readBlockLine(p, q);
    else
        readCellLine(p);
}

// Writes one line "ID:DATA R G B A NOISE" for every block of the game whose
// colour is kept in its appearance, not in one of the cell values that the
// first part of the file holds; a column header before every 15 lines.
void dumpBlockColors(FILE* f) {
    fputs(
        "# Blocks of Anvil worlds not drawn as one of the ids above, by block id and data value (ID:DATA)\n",
        f);
    int lines = 0;
    for (int id = 1; id < 256; ++id) {
        for (int data = 0; data < 16; ++data) {
            if (!isGameBlock(id, data)) continue;
            const ColorPlace place = colorPlaceOf(id, data);
            if (place.kind != ColorPlace::kAppearance) continue;
            if (lines++ % 15 == 0) fputs("#ID:DATA  R   G   B    A  Noise\n", f);
            const uint8_t* c = entryOf(place);
            fprintf(f, "%3d:%-2d  %3d %3d %3d  %3d  %3d\n", id, data, int(c[PRED]), int(c[PGREEN]),
                    int(c[PBLUE]), int(c[PALPHA]), int(c[NOISE]));
        }
    }
}

}  // namespace

bool loadColorsFromFile(const char* path) {
    FILE* f = fopen(path, "r");
    if (f == nullptr) return false;
    char buffer[500];
    while (fgets(buffer, sizeof(buffer), f) != nullptr) readColorLine(buffer);
    fclose(f);
    return true;
}

bool dumpColorsToFile(const char* path) {
    FILE* f = fopen(path, "w");
    if (f == nullptr) return false;
    fputs(
        "# For Block IDs see http://www.minecraftwiki.net/wiki/Data_values\n"
        "# Note that noise or alpha (or both) do not work for a few blocks like snow, "
        "torches, fences, steps, ...\n"
        "# Actually, if you see any block has an alpha value of 254 you should leave it "
        "that way to prevent black artifacts.\n"
        "# If you want to set alpha of grass to <255, use -blendall or you won't get what "
        "you expect.\n"
        "# Noise is supposed to look normal using -noise 10\n"
        "# Dyed wool ranges from ID 240 to 254, it's orange to black in the order described "
        "at http://www.minecraftwiki.net/wiki/Data_values#Wool\n"
        "# half-steps of sand, wood and cobblestone are 233 to 235\n"
        "\n",
        f);
    for (int id = 1; id < 255; ++id) {
        if (id % 15 == 1) fputs("#ID    R   G   B    A  Noise\n", f);
        const uint8_t* c = colors[id];
        fprintf(f, "%3d  %3d %3d %3d  %3d  %3d\n", id, int(c[PRED]), int(c[PGREEN]), int(c[PBLUE]),
                int(c[PALPHA]), int(c[NOISE]));
    }
    dumpBlockColors(f);
    fclose(f);
    return true;
}
