// The block colour table: the built-in colours, the colours file that
// changes them and the dump that writes them out. Block ids by name are in
// colors/block_ids.h.
#ifndef VORLITH_COLORS_H
#define VORLITH_COLORS_H

#include <array>
#include <cstdint>
#include <vector>

// 256 entries: red, green, blue, alpha, noise amount, brightness, 2 unused bytes.
extern uint8_t colors[256][8];

// The colours of the appearances of the numeric block table
// (colors/block_appearances.h) in the form of a table entry, one per
// appearance: set by loadColors, changed by the colours file.
extern std::vector<std::array<uint8_t, 8>> g_AppearanceColors;

enum ColorByte { PRED = 0, PGREEN = 1, PBLUE = 2, PALPHA = 3, NOISE = 4, BRIGHTNESS = 5 };

// Returns sqrt(0.236 R^2 + 0.601 G^2 + 0.163 B^2), truncated, at most 255.
uint8_t colorBrightness(int r, int g, int b);

// Returns whether the built-in table has a colour for id (0 .. 255), air
// included: the kinds of the chunk-file and McRegion formats.
bool hasBuiltInColor(int id);

// Sets the whole table to the built-in colours (ids without one: all 0).
void loadColors();
// Changes the table by the lines "id R G B A noise" of the text file at
// path ('#' starts a comment line; values are clamped to 0 .. 255); prints
// a message for every line it skips (an id outside 1 .. 255, too few values).
// Returns false when the file cannot be opened.
bool loadColorsFromFile(const char* path);
// Writes the table for ids 1 .. 254 to path in the form loadColorsFromFile reads.
// Returns false when the file cannot be created.
bool dumpColorsToFile(const char* path);

#endif
