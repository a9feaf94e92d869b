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

// Sets the whole table to the built-in colours (ids without one: all 0), and
// every appearance to its own.
void loadColors();
// Changes the tables by the lines of the text file at path ('#' starts a
// comment line; values are clamped to 0 .. 255):
// - "ID R G B A NOISE" sets cell value ID (1 .. 255);
// - "ID:DATA R G B A NOISE [BRIGHT]" sets the block of the game with that id
//   (1 .. 255) and data value (0 .. 15) where colorPlaceOf keeps its colour
//   (a cell value or its appearance), "ID:* ..." every data value of the
//   block; BRIGHT is the brightness, computed from the colour when absent.
// Prints a message for every line it skips (an id or data value out of
// range, a block the game does not have, too few values).
// REQUIRES: loadColors has run.
// Returns false when the file cannot be opened.
bool loadColorsFromFile(const char* path);
// Writes the table for ids 1 .. 254 to path in the form loadColorsFromFile
// reads, then a line "ID:DATA ..." for every block of the game whose colour
// is kept in its appearance.
// Returns false when the file cannot be created.
bool dumpColorsToFile(const char* path);

#endif
